#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QPagedPaintDevice;
class QTextDocument;
class QWidget;

// One row of a report's data set: field name -> stored column value.
using ReportRow = QMap<QString, QVariant>;
// Report variables by name, each with the text it shows.
using ReportVariables = QMap<QString, QString>;

// A report template in the program's own XML form: <report name=...> with a
// <page>, its <variables> and the bands "title", "pageheader", "data" and
// "pagefooter". In a text, [name] stands for a report variable or for a page
// value: [Date] (dd.MM.yyyy), [Time] (HH:mm:ss) and [Page#].
//
// The report is rendered to HTML (a title, one table whose header row holds
// the page header's captions, one line per data row, the footer), from there
// into a QTextDocument that is painted page by page onto a printer or a PDF
// writer with the footer on every page and the header row repeated; CSV and
// XML carry the data rows only.
class ReportTemplate {
public:
    struct Text {
        QString text;
        int column = 0;  // 0: not in a column
        Qt::Alignment align = Qt::AlignLeft;
        QString font;
        double size = 0;  // points; 0 = the default size
        bool bold = false;
        QString color;  // "#RRGGBB" or empty
        QString background;  // "#RRGGBB" or empty
    };
    struct Field {
        int column = 0;
        QString name;
        QString format;  // as the template writes it ("dd.mm.yyyy", "hh:mm")
    };
    struct Band {
        QString kind;
        QString dataset;
        QList<Text> texts;
        QList<Field> fields;
        bool rule = false;
    };

    ReportTemplate() = default;

    // Throws platform::Error naming the file when it cannot be read or holds no report.
    static ReportTemplate load(const QString& path);
    static ReportTemplate fromXml(const QByteArray& xml, const QString& sourceName);

    QString name() const { return m_name; }
    QStringList variableNames() const { return m_variables; }
    QPageLayout pageLayout() const { return m_layout; }
    const Band* band(const QString& kind) const;  // nullptr when the template has none
    QString datasetName() const;  // of the data band

    QList<Field> fields() const;  // the data band's fields by column
    QStringList captions() const;  // the page header's texts by column (the field name where none)

    // A data value as the report shows it; `format` is the template's.
    static QString formatValue(const QVariant& value, const QString& format);
    // A template date/time format ("dd.mm.yyyy", "hh:mm", "hh:nn") in Qt's form.
    static QString qtFormat(const QString& templateFormat);

    // A text with its [name] placeholders replaced. `page` 0 leaves [Page#].
    QString substitute(const QString& text, const ReportVariables& variables, const QDateTime& printedAt,
                       int page) const;

    // The whole report as one HTML page (footer with page 1). `printedAt`
    // invalid means now.
    QString renderHtml(const ReportVariables& variables, const QList<ReportRow>& rows,
                       const QDateTime& printedAt = {}) const;
    // The data rows as text: the captions, then one line per row, ";" between fields.
    QString renderCsv(const QList<ReportRow>& rows) const;
    // <rows report=... title=...><row Field="value" .../>...</rows>
    QByteArray renderXml(const ReportVariables& variables, const QList<ReportRow>& rows,
                         const QDateTime& printedAt = {}) const;

    // The title and the table, without the footer (painted on every page).
    std::unique_ptr<QTextDocument> document(const ReportVariables& variables, const QList<ReportRow>& rows,
                                            const QDateTime& printedAt) const;
    // Paints the report onto a printer or PDF writer whose page layout is set;
    // returns the number of pages. Throws platform::Error when painting cannot begin.
    int paint(QPagedPaintDevice& device, const ReportVariables& variables, const QList<ReportRow>& rows,
              const QDateTime& printedAt = {}) const;

    // Each throws platform::Error naming the file when it cannot be written.
    // writePdf returns the number of pages.
    int writePdf(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                 const QDateTime& printedAt = {}) const;
    void writeHtml(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                   const QDateTime& printedAt = {}) const;
    void writeCsv(const QString& path, const QList<ReportRow>& rows) const;
    void writeXml(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                  const QDateTime& printedAt = {}) const;

    // Shows the print preview modally (platform::execModal); its tool bar
    // also exports to PDF, HTML, CSV and XML. Returns the preview's result.
    int showPreview(const ReportVariables& variables, const QList<ReportRow>& rows, QWidget* parent = nullptr) const;

    // Captions of the export actions in the preview's tool bar.
    static QString exportCaption(const QString& kind);  // "PDF", "HTML", "CSV", "XML"

private:
    QString bodyHtml(const ReportVariables& variables, const QList<ReportRow>& rows, const QDateTime& printedAt) const;
    int columnCount() const;

    QString m_name;
    QStringList m_variables;
    QPageLayout m_layout;
    QList<Band> m_bands;
};

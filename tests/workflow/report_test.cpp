/*
 * Takes report templates from loading through to HTML, CSV, XML, PDF and the print preview, and
 * checks each result. The templates are copied from the Qt resources into a temporary folder,
 * loaded from there and filled with the same two rows, so the expected texts can be spelled out in
 * full. What differs between the two templates, such as variable, captions and time format, sits
 * in one table of cases that several tests loop over. Where the print time shows in the output it
 * is passed in, which keeps the result repeatable. Faulty templates and unwritable targets must
 * end in platform::Error.
 */
#include "workflow/report.h"

#include "platform/errors.h"
#include "support/modalscript.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

const QDateTime kPrinted(QDate(2026, 3, 5), QTime(9, 7, 2));

// A file that cannot be opened yields "<missing>" instead of nothing, so a failed comparison tells
// it apart from an empty file.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The templates as the start writes them beside the program.
ReportTemplate templateNamed(const QString& name, const TempBase& base)
{
    const QString target = base.filePath(name);
    // QFile::copy does not overwrite, so a copy left from an earlier call would make the next line
    // fail. If there is none, remove just returns false.
    QFile::remove(target);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a template.
    EXPECT_TRUE(QFile::copy(QStringLiteral(":/reports/") + name, target)) << name.toStdString();
    return ReportTemplate::load(target);
}

// Date and time arrive as two full timestamps: one holds the day at midnight, the other the time
// on 1899-12-30. Each format must therefore pick out its own part. Ereignis is in each row
// although the templates have no such field, which lets the XML test show that surplus keys are
// dropped.
ReportRow row(const char* datum, const char* uhrzeit, const QString& gruppe, const QString& melder, const QString& text)
{
    return {{QStringLiteral("MelderDatum"), QString::fromLatin1(datum)},
            {QStringLiteral("MelderUhrzeit"), QString::fromLatin1(uhrzeit)},
            {QStringLiteral("Gruppe"), gruppe},
            {QStringLiteral("Melder"), melder},
            {QStringLiteral("MelderText"), text},
            {QStringLiteral("Ereignis"), QStringLiteral("Feuer")}};
}

// The first text holds quotes, a semicolon and angle brackets, so one row tries the escaping of
// HTML, CSV and XML. "SG4" and "00" show that groups and detectors are texts: the leading zero
// must survive. 23:59:58 must be cut to 23:59, not rounded up.
const QList<ReportRow> kRows = {
    row("2026-03-05 00:00:00", "1899-12-30 09:07:02", QStringLiteral("12"), QStringLiteral("3"),
        QStringLiteral("Flur \"Süd\"; links <EG>")),
    row("2026-12-24 00:00:00", "1899-12-30 23:59:58", QStringLiteral("SG4"), QStringLiteral("00"),
        QStringLiteral("Küche")),
};

// Both templates of the program, each with its variable and time format.
struct TemplateCase {
    const char* name;
    QString file;
    QString variable;
    // The quotes belong to the value and must show in the title: the double ones escaped as
    // &quot;, the single ones unchanged.
    QString value;
    QString title;  // as it reaches the HTML
    QStringList captions;
    QString firstTime;  // MelderUhrzeit of the first row in the template's format
};

// In Melder the title is fixed text followed by the variable; in Historie it is the variable
// alone. Their time formats also differ, so 09:07:02 becomes 09:07 in the first and stays whole in
// the second.
const TemplateCase kTemplates[] = {
    {"Melder",
     QStringLiteral("Melder_Ausgeloest.fr3"),
     QStringLiteral("Anlagenbez"),
     QStringLiteral("\"Klinik & Co\""),
     QStringLiteral("Melderliste für Objekt &quot;Klinik &amp; Co&quot;"),
     {QStringLiteral("Datum"), QStringLiteral("Uhrzeit"), QStringLiteral("Gruppe"), QStringLiteral("Melder"),
      QStringLiteral("Meldertext")},
     QStringLiteral("09:07")},
    {"Historie",
     QStringLiteral("Historie_Ausgeloest.fr3"),
     QStringLiteral("ueberschrift"),
     QStringLiteral("'Halle 7'"),
     QStringLiteral("'Halle 7'"),
     {QStringLiteral("Datum"), QStringLiteral("Uhrzeit"), QStringLiteral("Gruppe"), QStringLiteral("Melder"),
      QStringLiteral("Text")},
     QStringLiteral("09:07:02")},
};

class ReportTest : public ::testing::Test {
protected:
    TempBase base;
};

TEST_F(ReportTest, TemplatesDeclarePageVariablesAndFields)
{
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE(c.name);
        const ReportTemplate report = templateNamed(c.file, base);
        EXPECT_EQ(report.name() + QStringLiteral(".fr3"), c.file);
        EXPECT_EQ(report.variableNames(), QStringList{c.variable});
        EXPECT_EQ(report.datasetName(), QStringLiteral("frxDBDataset1"));
        EXPECT_EQ(report.captions(), c.captions);
        QStringList fieldNames;
        for (const ReportTemplate::Field& f : report.fields())
            fieldNames << f.name;
        EXPECT_EQ(fieldNames,
                  (QStringList{QStringLiteral("MelderDatum"), QStringLiteral("MelderUhrzeit"), QStringLiteral("Gruppe"),
                               QStringLiteral("Melder"), QStringLiteral("MelderText")}));
        const QPageLayout layout = report.pageLayout();
        EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
        EXPECT_EQ(layout.orientation(), QPageLayout::Landscape);
        EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    }
}

TEST_F(ReportTest, HtmlHasTitleCaptionsFormattedRowsAndFooter)
{
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE(c.name);
        const ReportTemplate report = templateNamed(c.file, base);
        const QString html = report.renderHtml({{c.variable, c.value}}, kRows, kPrinted);

        EXPECT_TRUE(html.contains(c.title)) << html.toStdString();
        EXPECT_FALSE(html.contains(QLatin1Char('[') + c.variable + QLatin1Char(']')));
        // The closing tags are part of the search, so "Melder" cannot be satisfied by the longer
        // "Meldertext" or by the title.
        for (const QString& caption : c.captions)
            EXPECT_TRUE(html.contains(QLatin1Char('>') + caption + QStringLiteral("</span></th>")))
                << caption.toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral("<td>05.03.2026</td><td>") + c.firstTime + QStringLiteral("</td>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<td>24.12.2026</td>")));
        // Panel texts are escaped, never markup.
        EXPECT_TRUE(html.contains(QStringLiteral("<td>Flur &quot;Süd&quot;; links &lt;EG&gt;</td>")));
        EXPECT_TRUE(html.contains(QStringLiteral("05.03.2026 09:07:02")));
        EXPECT_TRUE(html.contains(QStringLiteral("Page 1")));
        EXPECT_FALSE(html.contains(QStringLiteral("[Date]")) || html.contains(QStringLiteral("[Page#]")));
    }
}

TEST_F(ReportTest, MelderTemplateStylesTitleAndCaptions)
{
    const ReportTemplate report = templateNamed(QStringLiteral("Melder_Ausgeloest.fr3"), base);
    // With no variables and no rows, the title and the caption row must still be produced in the
    // template's styles.
    const QString html = report.renderHtml({}, {}, kPrinted);
    EXPECT_TRUE(html.contains(QStringLiteral("bgcolor=\"#808080\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size:16pt; font-weight:bold; color:#FFFFFF")));
    EXPECT_TRUE(html.contains(QStringLiteral("font-size:13pt; font-weight:bold; color:#800000\">Datum")));
    // A declared variable that nobody filled shows nothing.
    EXPECT_TRUE(html.contains(QStringLiteral(">Melderliste für Objekt </span>")));
}

TEST_F(ReportTest, CsvHasCaptionsAndRowsSeparatedBySemicolons)
{
    const ReportTemplate report = templateNamed(QStringLiteral("Melder_Ausgeloest.fr3"), base);
    const QString path = base.filePath(QStringLiteral("melder.csv"));
    report.writeCsv(path, kRows);
    const QByteArray bytes = contentOf(path);
    // The UTF-8 byte order mark takes three bytes. The test stops here if it is absent, because
    // mid(3) below would then cut off real text.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // A field is quoted only when it needs it: the text with a semicolon and quotes is enclosed
    // and its inner quotes are doubled, while "Küche" stays bare. Unlike in HTML, <EG> is left as
    // it is, and lines end in CR LF.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)),
              QStringLiteral("Datum;Uhrzeit;Gruppe;Melder;Meldertext\r\n"
                             "05.03.2026;09:07;12;3;\"Flur \"\"Süd\"\"; links <EG>\"\r\n"
                             "24.12.2026;23:59;SG4;00;Küche\r\n"));
}

TEST_F(ReportTest, XmlHasOneRowElementPerRowWithTheFormattedFields)
{
    const ReportTemplate report = templateNamed(QStringLiteral("Historie_Ausgeloest.fr3"), base);
    const QString path = base.filePath(QStringLiteral("historie.xml"));
    report.writeXml(path, {{QStringLiteral("ueberschrift"), QStringLiteral("'Halle 7'")}}, kRows, kPrinted);

    QXmlStreamReader reader(contentOf(path));
    ASSERT_TRUE(reader.readNextStartElement());
    // Also catches a file that was not written: contentOf then returns "<missing>", which the
    // reader accepts as a start element of that name.
    ASSERT_EQ(reader.name(), u"rows");
    EXPECT_EQ(reader.attributes().value(QLatin1String("report")), u"Historie_Ausgeloest");
    EXPECT_EQ(reader.attributes().value(QLatin1String("title")), u"'Halle 7'");
    QList<QXmlStreamAttributes> rows;
    while (reader.readNextStartElement()) {
        EXPECT_EQ(reader.name(), u"row");
        rows << reader.attributes();
        // Moves past the end of this row. Without it the next call would meet the row's end tag,
        // return false and stop the loop after one row.
        reader.skipCurrentElement();
    }
    // The loop ends in the same way at the closing tag and at a syntax error, so the error state
    // has to be asked for separately.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QLatin1String("MelderDatum")), u"05.03.2026");
    EXPECT_EQ(rows[0].value(QLatin1String("MelderUhrzeit")), u"09:07:02");
    // The reader has already resolved the entities, so the plain text is expected here.
    EXPECT_EQ(rows[0].value(QLatin1String("MelderText")), u"Flur \"Süd\"; links <EG>");
    EXPECT_EQ(rows[1].value(QLatin1String("Gruppe")), u"SG4");
    EXPECT_FALSE(rows[0].hasAttribute(QLatin1String("Ereignis")));  // not a field of the report
}

TEST_F(ReportTest, PdfOfBothTemplatesAndLongListsGetMorePagesWithTheHeaderRepeated)
{
    QList<ReportRow> many;
    for (int i = 0; i < 120; ++i)
        many << row("2026-03-05 00:00:00", "1899-12-30 09:07:02", QString::number(i), QStringLiteral("1"),
                    QStringLiteral("Melder %1").arg(i));
    for (const TemplateCase& c : kTemplates) {
        SCOPED_TRACE(c.name);
        const ReportTemplate report = templateNamed(c.file, base);
        const QString path = base.filePath(report.name() + QStringLiteral(".pdf"));
        // writePdf returns the number of pages: the 120 rows need more than one, while the two
        // rows written to the same path afterwards fit on one.
        EXPECT_GT(report.writePdf(path, {{c.variable, c.value}}, many, kPrinted), 1);
        EXPECT_TRUE(contentOf(path).startsWith("%PDF"));
        EXPECT_EQ(report.writePdf(path, {{c.variable, c.value}}, kRows, kPrinted), 1);
        EXPECT_TRUE(contentOf(path).startsWith("%PDF"));

        const std::unique_ptr<QTextDocument> doc = report.document({}, many, kPrinted);
        QTextTable* table = nullptr;
        // Tables are child frames of the root frame, and others may stand beside the list, so the
        // one with more than 100 rows is taken. The pointer belongs to doc and is valid only as
        // long as doc lives.
        for (QTextFrame* frame : doc->rootFrame()->childFrames())
            if (auto* t = qobject_cast<QTextTable*>(frame); t && t->rows() > 100)
                table = t;
        ASSERT_NE(table, nullptr);
        // Qt repeats the rows counted here at the top of each page the table runs on to.
        EXPECT_EQ(table->format().headerRowCount(), 1);
        // 120 data rows and one row of captions.
        EXPECT_EQ(table->rows(), 121);
    }
}

// The meaning of "mm" depends on its place: in "yyyy-mm-dd hh:mm" the first becomes the month
// "MM", the second, after the hours, stays minutes. "nn" stands for minutes as well. Quoted text
// is kept, so the h in 'Uhr' is not turned into H, and double quotes become the single ones Qt
// expects.
TEST(ReportFormat, TemplateFormatsBecomeQtFormats)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"dd.mm.yyyy", "dd.MM.yyyy"}, {"hh:mm", "HH:mm"},       {"hh:mm:ss", "HH:mm:ss"},
        {"hh:nn", "HH:mm"},           {"d.m.yy", "d.M.yy"},     {"yyyy-mm-dd hh:mm", "yyyy-MM-dd HH:mm"},
        {"dd/mm", "dd/MM"},           {"'Uhr' hh", "'Uhr' HH"}, {"hh \"h\"", "HH 'h'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportTemplate::qtFormat(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;

    EXPECT_EQ(ReportTemplate::formatValue(QStringLiteral("2026-03-05 00:00:00"), QStringLiteral("dd.mm.yyyy")),
              QStringLiteral("05.03.2026"));
    // Text that is not a date passes through unchanged, a null value gives an empty string, and
    // without a format the value is simply turned into text.
    EXPECT_EQ(ReportTemplate::formatValue(QStringLiteral("kein Datum"), QStringLiteral("dd.mm.yyyy")),
              QStringLiteral("kein Datum"));
    EXPECT_EQ(ReportTemplate::formatValue(QVariant(), QStringLiteral("hh:mm")), QString());
    EXPECT_EQ(ReportTemplate::formatValue(42, QString()), QStringLiteral("42"));
}

TEST_F(ReportTest, BrokenOrMissingTemplatesRaiseErrorsNamingTheFile)
{
    EXPECT_THROW(ReportTemplate::load(base.filePath(QStringLiteral("fehlt.fr3"))), platform::Error);
    // Each case gets one step further than the one before: broken syntax, then well-formed XML
    // with the wrong root, then the right root without a data band.
    const struct {
        const char* name;
        QByteArray xml;
    } cases[] = {
        {"not xml", "<report"},
        {"other root", "<?xml version=\"1.0\"?><TfrxReport/>"},
        {"no data band", "<report name=\"x\"><band kind=\"title\"><text>a</text></band></report>"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would not give access to the message, which must name the file passed as
        // second argument. ADD_FAILURE is reached only when nothing was thrown.
        try {
            ReportTemplate::fromXml(c.xml, QStringLiteral("kaputt.fr3"));
            ADD_FAILURE() << c.name;
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("kaputt.fr3"))) << c.name;
        }
    }
}

TEST_F(ReportTest, PreviewPaintsThePagesAndExportsThroughItsToolBar)
{
    const ReportTemplate report = templateNamed(QStringLiteral("Melder_Ausgeloest.fr3"), base);
    const QString target = base.filePath(QStringLiteral("aus der Vorschau.csv"));
    int pages = 0;
    QStringList shown;
    {
        // Called once per modal dialog, and nested here: triggering the export inside the preview
        // opens the file chooser, which enters this function again before the first call has
        // returned. The names collected in shown record that order.
        ModalScript modal([&](QDialog& dialog) {
            shown << dialog.metaObject()->className();
            if (auto* chooser = qobject_cast<QFileDialog*>(&dialog)) {
                chooser->selectFile(target);
                return int(QDialog::Accepted);
            }
            auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
            if (!preview)
                return int(QDialog::Rejected);
            auto* widget = preview->findChild<QPrintPreviewWidget*>();
            if (widget) {
                // Has the pages painted now, so that the count read next belongs to a finished
                // preview.
                widget->updatePreview();
                pages = widget->pageCount();
            }
            // Finds the action by the caption that the report itself supplies, so a change of
            // wording there does not break the test.
            for (QAction* action : preview->findChildren<QAction*>())
                if (action->text() == ReportTemplate::exportCaption(QStringLiteral("CSV")))
                    action->trigger();
            return int(QDialog::Rejected);
        });
        report.showPreview({{QStringLiteral("Anlagenbez"), QStringLiteral("\"X\"")}}, kRows);
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("QPrintPreviewDialog"), QStringLiteral("QFileDialog")}));
    EXPECT_EQ(pages, 1);
    // The literal is split because a hex escape takes in all hex digits that follow: "\xBCche"
    // would read the c as part of the number.
    EXPECT_TRUE(contentOf(target).contains("24.12.2026;23:59;SG4;00;K\xC3\xBC"
                                           "che"));
}

TEST_F(ReportTest, ExportToAnUnwritablePlaceIsAnError)
{
    const ReportTemplate report = templateNamed(QStringLiteral("Melder_Ausgeloest.fr3"), base);
    // Neither "fehlt" nor "und" exists, and the export is expected to fail rather than create the
    // folders.
    const QString path = base.filePath(QStringLiteral("fehlt/und/weg.csv"));
    EXPECT_THROW(report.writeCsv(path, kRows), platform::Error);
    EXPECT_THROW(report.writePdf(base.filePath(QStringLiteral("fehlt/weg.pdf")), {}, kRows), platform::Error);
}

}  // namespace

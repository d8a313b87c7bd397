/*
 * Turns an XML report template plus rows of data into HTML, CSV, XML, PDF or printed pages.
 * fromXml() fills the name, page layout, declared variables and bands, and the rendering methods
 * are const and read only that state. Printed pages and PDF take the path bodyHtml(), document(),
 * paint(), where the footer is drawn separately on each page; renderHtml() uses the same body but
 * appends the footer once. CSV and XML skip the HTML and take their cells straight from
 * formatValue(). showPreview() ties these together, painting on request and offering the file
 * exports as tool bar actions.
 */
#include "workflow/report.h"

#include "app/dbvalues.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>
#include <QToolBar>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Strip kept free at the bottom of each painted page when the template has a pagefooter band;
// paint() subtracts it from the height available to the body.
constexpr double kFooterHeightMm = 12.0;
constexpr double kDefaultFooterPoints = 9.0;

// An invalid time means now. Callers that need the time more than once resolve it first and pass
// the result on, so that one output doesn't show two different moments.
QDateTime orNow(const QDateTime& printedAt) { return printedAt.isValid() ? printedAt : QDateTime::currentDateTime(); }

// Missing or unknown values fall back to left, so a template without an align attribute still
// loads.
Qt::Alignment alignmentOf(QStringView text)
{
    if (text == u"center")
        return Qt::AlignHCenter;
    if (text == u"right")
        return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Tests single bits rather than equality, so a horizontal flag combined with a vertical one is
// still recognised.
QString alignName(Qt::Alignment align)
{
    if (align & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (align & Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

// A colour attribute is used only when it is a colour; anything else could
// reach the HTML unchecked.
QString colourAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    const QString value = attributes.value(QLatin1String(name)).toString().trimmed();
    // Accepts exactly six hex digits after the hash: "#ff8800" becomes "#FF8800", while "red" or
    // "#f80" gives an empty string, which the renderers take as no colour set.
    static const QRegularExpression colour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return colour.match(value).hasMatch() ? value.toUpper() : QString();
}

QString fontFamilyAttribute(const QXmlStreamAttributes& attributes)
{
    QString family = attributes.value(QLatin1String("font")).toString().trimmed();
    // The name is later placed between single quotes inside a style attribute, so quotes,
    // semicolons and angle brackets must not survive. Only ASCII letters, digits, spaces,
    // underscores and hyphens remain.
    family.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9 _-]")));
    return family;
}

// Builds the inline CSS for one text. Font, size and colour are left out when unset, so the
// surrounding document's defaults apply to them.
QString spanStyle(const ReportTemplate::Text& text)
{
    QStringList style;
    if (!text.font.isEmpty())
        style << QStringLiteral("font-family:'%1'").arg(text.font);
    if (text.size > 0)
        style << QStringLiteral("font-size:%1pt").arg(text.size);
    // The weight is written in both cases because a th cell is bold by default; without the
    // explicit "normal" a non-bold caption would come out bold.
    style << (text.bold ? QStringLiteral("font-weight:bold") : QStringLiteral("font-weight:normal"));
    if (!text.color.isEmpty())
        style << QStringLiteral("color:%1").arg(text.color);
    return style.join(QStringLiteral("; "));
}

// Produces one td or th. Alignment, width and background go on the cell itself, the text style on
// a span inside it. The content is expected as plain text, since it is escaped here; passing HTML
// would show its tags.
QString cell(const char* tag, const ReportTemplate::Text& text, const QString& content, const QString& width = {})
{
    QString html = QStringLiteral("<%1 align=\"%2\"").arg(QLatin1String(tag), alignName(text.align));
    if (!width.isEmpty())
        html += QStringLiteral(" width=\"%1\"").arg(width);
    if (!text.background.isEmpty())
        html += QStringLiteral(" bgcolor=\"%1\"").arg(text.background);
    // All three values go into a single arg() call, which replaces the markers in one pass. With
    // chained calls a "%2" inside the content would be taken for a marker.
    html += QStringLiteral("><span style=\"%1\">%2</span></%3>")
                .arg(spanStyle(text), content.toHtmlEscaped(), QLatin1String(tag));
    return html;
}

// Quotes a value only if it holds the separator, a quote or a line break. For example, a;b becomes
// "a;b" in quotes, and an inner quote is doubled so that a reader can tell it from the closing
// one.
QString csvField(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n'))
        && !value.contains(QLatin1Char('\r')))
        return value;
    return QLatin1Char('"') + QString(value).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
}

void writeFile(const QString& path, const QByteArray& content)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // or short write leaves an existing file as it was. The three steps short-circuit, and
    // errorString() then describes the step that failed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw platform::Error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Prefers the configured export path and falls back to "Export" below the base folder when the
// library object is absent or its path is empty. The folder need not exist yet; the caller creates
// it.
QString exportFolder()
{
    if (FmToolsLib && !FmToolsLib->strExPortPfad.isEmpty())
        return FmToolsLib->strExPortPfad;
    return QDir(platform::baseFolder()).filePath(QStringLiteral("Export"));
}

}  // namespace

// Reads the whole file and leaves the parsing to fromXml(); the native path is passed along only
// so that parse errors can name the file.
ReportTemplate ReportTemplate::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Error(QStringLiteral("Die Reportvorlage %1 kann nicht gelesen werden: %2")
                                  .arg(QDir::toNativeSeparators(path), file.errorString()));
    return fromXml(file.readAll(), QDir::toNativeSeparators(path));
}

// Parses in a single forward pass, with `band` remembering which band is open. Unknown elements
// are skipped without an error, but malformed XML, another root element or a missing data band
// throws.
ReportTemplate ReportTemplate::fromXml(const QByteArray& xml, const QString& sourceName)
{
    ReportTemplate report;
    // Applies when the template has no page element: A4 landscape with 10 mm margins.
    report.m_layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                  QPageLayout::Millimeter);
    QXmlStreamReader reader(xml);
    const auto fail = [&](const QString& why) {
        return platform::Error(QStringLiteral("Die Reportvorlage %1 ist fehlerhaft: %2").arg(sourceName, why));
    };
    // A wrong root and unparsable input both end up here; the parser's own message is used if
    // there is one.
    if (!reader.readNextStartElement() || reader.name() != u"report")
        throw fail(reader.hasError() ? reader.errorString() : QStringLiteral("kein Report"));
    report.m_name = reader.attributes().value(QLatin1String("name")).toString();

    Band* band = nullptr;
    // atEnd() also becomes true after a parse error, so the loop ends in that case too and the
    // error is checked behind it.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement && reader.name() == u"band") {
            // Texts, fields and rules count only inside a band; with the pointer cleared, any that
            // follow the closing tag are ignored.
            band = nullptr;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        // This is a view into the reader's current token, so it must not be used once
        // readElementText() below has moved the reader on. The attributes are a copy and stay
        // usable.
        const QStringView element = reader.name();
        if (element == u"page") {
            const double w = a.value(QLatin1String("width-mm")).toDouble();
            const double h = a.value(QLatin1String("height-mm")).toDouble();
            // An explicit orientation wins; otherwise the sides decide. 297 x 210 gives landscape,
            // while a page element with neither orientation nor sizes gives portrait.
            const bool landscape = a.hasAttribute(QLatin1String("orientation"))
                ? a.value(QLatin1String("orientation")) == u"landscape"
                : w > h;
            QPageSize size(QPageSize::A4);
            // The page size is stored upright, shorter side first, because QPageLayout applies the
            // orientation itself. A 200 x 150 page becomes size 150 x 200 plus landscape. Missing
            // or non-positive sizes keep A4.
            if (a.value(QLatin1String("size")) != u"A4" && w > 0 && h > 0)
                size = QPageSize(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter);
            // The ok flag separates a missing or unreadable margin, which becomes 10 mm, from an
            // explicit 0, which is kept.
            const auto margin = [&a](const char* name) {
                bool ok = false;
                const double value = a.value(QLatin1String(name)).toDouble(&ok);
                return ok ? value : 10.0;
            };
            report.m_layout = QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                          QMarginsF(margin("margin-left-mm"), margin("margin-top-mm"),
                                                    margin("margin-right-mm"), margin("margin-bottom-mm")),
                                          QPageLayout::Millimeter);
        } else if (element == u"variable") {
            // Declared names matter in substitute(): a declared variable without a value prints as
            // nothing, whereas an undeclared placeholder stays visible in the text.
            report.m_variables << a.value(QLatin1String("name")).toString();
        } else if (element == u"band") {
            report.m_bands.append(Band{a.value(QLatin1String("kind")).toString(),
                                       a.value(QLatin1String("dataset")).toString(),
                                       {},
                                       {},
                                       false});
            // The pointer refers into the list and would dangle after another append. That holds
            // up because each append to the list is followed at once by this reassignment.
            band = &report.m_bands.last();
        } else if (band && element == u"text") {
            Text text;
            text.column = a.value(QLatin1String("column")).toInt();
            text.align = alignmentOf(a.value(QLatin1String("align")));
            text.font = fontFamilyAttribute(a);
            // A missing or unreadable size gives 0, which the renderers treat as the default size.
            text.size = a.value(QLatin1String("size")).toDouble();
            text.bold = a.value(QLatin1String("bold")) == u"true";
            text.color = colourAttribute(a, "color");
            text.background = colourAttribute(a, "background");
            // Moves the reader to the closing tag of the text. A child element inside the text
            // raises a reader error, which is reported after the loop.
            text.text = reader.readElementText();
            band->texts.append(text);
        } else if (band && element == u"field") {
            band->fields.append(Field{a.value(QLatin1String("column")).toInt(),
                                      a.value(QLatin1String("name")).toString(),
                                      a.value(QLatin1String("format")).toString()});
        } else if (band && element == u"rule") {
            band->rule = true;
        }
    }
    if (reader.hasError())
        throw fail(reader.errorString());
    // The rows and fields come from the data band, so a template without one is rejected here
    // instead of producing empty reports later.
    if (!report.band(QStringLiteral("data")))
        throw fail(QStringLiteral("kein Datenbereich"));
    return report;
}

// Returns the first band of that kind, so a second one with the same kind is never used. The
// pointer refers into this template and is valid only as long as the template lives unchanged.
const ReportTemplate::Band* ReportTemplate::band(const QString& kind) const
{
    for (const Band& b : m_bands)
        if (b.kind == kind)
            return &b;
    return nullptr;
}

QString ReportTemplate::datasetName() const
{
    const Band* data = band(QStringLiteral("data"));
    return data ? data->dataset : QString();
}

QList<ReportTemplate::Field> ReportTemplate::fields() const
{
    const Band* data = band(QStringLiteral("data"));
    QList<Field> result = data ? data->fields : QList<Field>();
    // The stable sort keeps fields that share a column in template order, which fixes the order of
    // their values in the CSV and XML output.
    std::stable_sort(result.begin(), result.end(), [](const Field& a, const Field& b) { return a.column < b.column; });
    return result;
}

// The highest column number used by a data field or a header text. Columns count from 1, so
// entries left at 0 don't add a column, and a gap in the numbering still counts as one.
int ReportTemplate::columnCount() const
{
    int count = 0;
    for (const Field& f : fields())
        count = std::max(count, f.column);
    if (const Band* header = band(QStringLiteral("pageheader")))
        for (const Text& t : header->texts)
            count = std::max(count, t.column);
    return count;
}

// Yields one caption for each column from 1 to columnCount(). The first header text for a column
// wins, even if it is empty; without one the field name is used, and a column with neither gets an
// empty caption.
QStringList ReportTemplate::captions() const
{
    QStringList result;
    const Band* header = band(QStringLiteral("pageheader"));
    const QList<Field> all = fields();
    for (int column = 1; column <= columnCount(); ++column) {
        QString caption;
        bool found = false;
        if (header)
            for (const Text& t : header->texts)
                if (t.column == column) {
                    caption = t.text;
                    found = true;
                    break;
                }
        if (!found)
            for (const Field& f : all)
                if (f.column == column)
                    caption = f.name;
        result << caption;
    }
    return result;
}

// Walks the format in runs of the same letter, ignoring case, and translates each run.
// "dd.mm.yyyy" becomes "dd.MM.yyyy", while "hh:mm" and "hh:nn" both become "HH:mm". Run lengths
// are limited to what Qt understands.
QString ReportTemplate::qtFormat(const QString& templateFormat)
{
    QString result;
    // Tells whether the last date or time letter was an hour. Separators leave it alone, so in
    // "hh:mm" it is still set behind the colon and the mm is read as minutes.
    bool afterHour = false;
    qsizetype i = 0;
    while (i < templateFormat.size()) {
        const QChar c = templateFormat.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {  // quoted literal text
            const qsizetype end = templateFormat.indexOf(c, i + 1);
            // Without a closing quote the rest of the format counts as literal text, and the index
            // then jumps to the end so that the loop stops.
            const QString literal = templateFormat.mid(i + 1, end < 0 ? -1 : end - i - 1);
            result += QLatin1Char('\'') + QString(literal).replace(QStringLiteral("'"), QStringLiteral("''"))
                + QLatin1Char('\'');
            i = end < 0 ? templateFormat.size() : end + 1;
            continue;
        }
        const QChar lower = c.toLower();
        qsizetype run = 1;
        while (i + run < templateFormat.size() && templateFormat.at(i + run).toLower() == lower)
            ++run;
        const auto repeat = [](char letter, qsizetype count) { return QString(count, QLatin1Char(letter)); };
        switch (lower.toLatin1()) {
        case 'd':
            result += repeat('d', std::min<qsizetype>(run, 4));
            afterHour = false;
            break;
        case 'y':
            // Qt knows only two- and four-digit years, so "y" is widened to two digits and "yyy"
            // to four.
            result += repeat('y', run <= 2 ? 2 : 4);
            afterHour = false;
            break;
        case 'h':
            // A capital H makes Qt use the 24-hour clock regardless of any AM/PM marker.
            result += repeat('H', std::min<qsizetype>(run, 2));
            afterHour = true;
            break;
        case 'n':
            result += repeat('m', std::min<qsizetype>(run, 2));
            afterHour = false;
            break;
        case 'm':
            // Minutes right after the hour, the month everywhere else.
            result += afterHour ? repeat('m', std::min<qsizetype>(run, 2)) : repeat('M', std::min<qsizetype>(run, 4));
            afterHour = false;
            break;
        case 's':
            result += repeat('s', std::min<qsizetype>(run, 2));
            afterHour = false;
            break;
        case 'z':
            result += repeat('z', run >= 3 ? 3 : 1);
            afterHour = false;
            break;
        default:
            // Other letters are quoted because Qt could otherwise read them as format codes;
            // punctuation and spaces go through as they are.
            if (c.isLetter())
                result += QLatin1Char('\'') + QString(run, c) + QLatin1Char('\'');
            else
                result += QString(run, c);
            break;
        }
        i += run;
    }
    return result;
}

// The format works on dates and times only. With an empty format, or a value that can't be read as
// a date, the plain text of the value is shown and the format is ignored.
QString ReportTemplate::formatValue(const QVariant& value, const QString& format)
{
    if (format.isEmpty())
        return db::readText(value);
    // Pure times have no date part and are formatted directly, before the attempt to read the
    // value as a date and time.
    if (value.typeId() == QMetaType::QTime) {
        const QTime time = value.toTime();
        return time.isValid() ? time.toString(qtFormat(format)) : QString();
    }
    const QDateTime when = db::readDateTime(value);
    if (!when.isValid())
        return db::readText(value);
    return when.toString(qtFormat(format));
}

// Copies the text between matches and replaces each match once; inserted values are not scanned
// again, so brackets inside a variable's value are printed as they are. Built-in names take
// precedence over variables of the same name. With page 3, "Seite [Page#]" becomes "Seite 3"; with
// page 0 the name is looked up as a variable and otherwise left standing.
QString ReportTemplate::substitute(const QString& text, const ReportVariables& variables, const QDateTime& printedAt,
                                   int page) const
{
    // Matches a non-empty name without inner brackets, so in "[a[Date]" only "[Date]" is taken.
    static const QRegularExpression placeholder(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    QString result;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += text.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString name = m.captured(1);
        if (name == QLatin1String("Date"))
            result += printedAt.toString(QStringLiteral("dd.MM.yyyy"));
        else if (name == QLatin1String("Time"))
            result += printedAt.toString(QStringLiteral("HH:mm:ss"));
        else if (name == QLatin1String("Page#") && page > 0)
            result += QString::number(page);
        else if (variables.contains(name))
            result += variables.value(name);
        else if (m_variables.contains(name))
            result += QString();  // a declared variable nobody filled
        else
            result += m.captured(0);
    }
    result += text.mid(last);
    return result;
}

// Builds the part shared by the HTML export and the painted document: the title table, then the
// data table. It is made once for all pages, so [Page#] in a title or header text shows 1; only
// the footer in paint() knows the real page.
QString ReportTemplate::bodyHtml(const ReportVariables& variables, const QList<ReportRow>& rows,
                                 const QDateTime& printedAt) const
{
    QString html;
    if (const Band* title = band(QStringLiteral("title"))) {
        html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"6\">\n");
        for (const Text& t : title->texts)
            html += QStringLiteral("<tr>") + cell("td", t, substitute(t.text, variables, printedAt, 1))
                + QStringLiteral("</tr>\n");
        html += QStringLiteral("</table>\n<p></p>\n");
    }

    const int columns = columnCount();
    const QList<Field> all = fields();
    // The last column takes what the others leave.
    const auto widthOf = [columns](int column) {
        if (columns <= 1)
            return QStringLiteral("100%");
        // The columns before the last share 60 percent by integer division and the last takes the
        // remainder, so the sum stays 100. Four columns give 20, 20, 20 and 40; eight give seven
        // times 8 and then 44.
        const int others = 60 / (columns - 1);
        return QStringLiteral("%1%").arg(column == columns ? 100 - others * (columns - 1) : others);
    };

    // The thead marks the caption row as a table header, which lets QTextDocument repeat it at the
    // top of each page the table runs on to.
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\">\n<thead><tr>");
    const Band* header = band(QStringLiteral("pageheader"));
    for (int column = 1; column <= columns; ++column) {
        Text text;
        bool found = false;
        if (header)
            for (const Text& t : header->texts)
                if (t.column == column) {
                    text = t;
                    found = true;
                    break;
                }
        // Unlike captions(), a column without a header text gets an empty head cell here, not the
        // field name.
        if (!found)
            text.bold = true;
        html += cell("th", text, found ? substitute(text.text, variables, printedAt, 1) : QString(), widthOf(column));
    }
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const ReportRow& row : rows) {
        html += QStringLiteral("<tr>");
        for (int column = 1; column <= columns; ++column) {
            QString value;
            // Runs through all fields without stopping, so if two share a column the later one
            // supplies the cell. A column without a field still gets an empty cell, which keeps
            // the row aligned with the captions.
            for (const Field& f : all)
                if (f.column == column)
                    value = formatValue(row.value(f.name), f.format);
            html += QStringLiteral("<td>") + value.toHtmlEscaped() + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n");
    return html;
}

QString ReportTemplate::renderHtml(const ReportVariables& variables, const QList<ReportRow>& rows,
                                   const QDateTime& printedAt) const
{
    // Resolved once so that the body and the footer show the same time.
    const QDateTime at = orNow(printedAt);
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                                  "</head>\n<body style=\"font-family:'Arial'\">\n")
                       .arg(m_name.toHtmlEscaped());
    html += bodyHtml(variables, rows, at);
    if (const Band* footer = band(QStringLiteral("pagefooter"))) {
        if (footer->rule)
            html += QStringLiteral("<hr>\n");
        html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
        // An HTML page has no page breaks, so the footer appears once and its texts become cells
        // of a single row, with page number 1.
        for (const Text& t : footer->texts)
            html += cell("td", t, substitute(t.text, variables, at, 1));
        html += QStringLiteral("</tr></table>\n");
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

// Joins captions and values with semicolons and ends each line, the last one included, with CR LF.
// Without rows only the caption line is returned.
QString ReportTemplate::renderCsv(const QList<ReportRow>& rows) const
{
    QStringList lines;
    QStringList header;
    for (const QString& caption : captions())
        header << csvField(caption);
    lines << header.join(QLatin1Char(';'));
    const QList<Field> all = fields();
    for (const ReportRow& row : rows) {
        QStringList values;
        for (const Field& f : all)
            values << csvField(formatValue(row.value(f.name), f.format));
        lines << values.join(QLatin1Char(';'));
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Writes one empty element per row with the formatted values as attributes; the stream writer does
// the escaping. Field names serve as attribute names, so they have to be valid XML names.
QByteArray ReportTemplate::renderXml(const ReportVariables& variables, const QList<ReportRow>& rows,
                                     const QDateTime& printedAt) const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("rows"));
    writer.writeAttribute(QStringLiteral("report"), m_name);
    // Only the first title text goes into the attribute, and the attribute is omitted if the
    // template has no title text.
    if (const Band* title = band(QStringLiteral("title")); title && !title->texts.isEmpty())
        writer.writeAttribute(QStringLiteral("title"),
                              substitute(title->texts.first().text, variables, orNow(printedAt), 1));
    const QList<Field> all = fields();
    for (const ReportRow& row : rows) {
        // The tag stays open for attributes until the next element is written, so the attributes
        // must follow directly.
        writer.writeEmptyElement(QStringLiteral("row"));
        for (const Field& f : all)
            writer.writeAttribute(f.name, formatValue(row.value(f.name), f.format));
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

std::unique_ptr<QTextDocument> ReportTemplate::document(const ReportVariables& variables, const QList<ReportRow>& rows,
                                                        const QDateTime& printedAt) const
{
    auto doc = std::make_unique<QTextDocument>();
    // The page margins come from the device's page layout; the document's own default margin would
    // be added on top of them.
    doc->setDocumentMargin(0);
    doc->setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    doc->setHtml(QStringLiteral("<html><body>") + bodyHtml(variables, rows, orNow(printedAt))
                 + QStringLiteral("</body></html>"));
    return doc;
}

// Lays the body out as one tall document cut into pages of bodyHeight and paints one slice per
// page, adding the footer below it. The device needs its page layout set beforehand, because its
// width, height and resolution are read here.
int ReportTemplate::paint(QPagedPaintDevice& device, const ReportVariables& variables, const QList<ReportRow>& rows,
                          const QDateTime& printedAt) const
{
    const QDateTime at = orNow(printedAt);
    QPainter painter;
    if (!painter.begin(&device))
        throw platform::Error(QStringLiteral("Der Report %1 kann nicht ausgegeben werden.").arg(m_name));

    // Converts millimetres to device pixels. At 300 dpi this is about 11.8, so the 12 mm footer
    // takes about 142 pixels.
    const double pixelsPerMm = device.logicalDpiY() / 25.4;
    const double width = device.width();
    const double footerHeight = band(QStringLiteral("pagefooter")) ? kFooterHeightMm * pixelsPerMm : 0.0;
    const double bodyHeight = device.height() - footerHeight;

    std::unique_ptr<QTextDocument> doc = document(variables, rows, at);
    // Has to name the target device so that point sizes are laid out at its resolution; with
    // screen metrics the text would come out tiny on a 300 dpi page. The page size is in the same
    // device pixels.
    doc->documentLayout()->setPaintDevice(&device);
    doc->setPageSize(QSizeF(width, bodyHeight));
    // Even an empty document yields one page, so the footer is still printed.
    const int pages = std::max(1, doc->pageCount());

    for (int page = 0; page < pages; ++page) {
        // The device starts on its first page, so a new one is requested only between pages; doing
        // it after each page would leave a blank one at the end.
        if (page > 0)
            device.newPage();
        painter.save();
        // Shifts the wanted slice up to the top of the sheet. With a body height of 1000, the
        // second page draws the range from 1000 to 2000 at 0 to 1000. The restore below undoes the
        // shift before the footer is drawn in sheet coordinates.
        painter.translate(0, -page * bodyHeight);
        doc->drawContents(&painter, QRectF(0, page * bodyHeight, width, bodyHeight));
        painter.restore();

        const Band* footer = band(QStringLiteral("pagefooter"));
        if (!footer)
            continue;
        const QRectF area(0, bodyHeight, width, footerHeight);
        painter.save();
        if (footer->rule) {
            // The line is 0.3 mm thick but at least one pixel, so that it doesn't vanish on coarse
            // devices.
            painter.setPen(QPen(Qt::black, std::max(1.0, 0.3 * pixelsPerMm)));
            painter.drawLine(QPointF(area.left(), area.top() + pixelsPerMm),
                             QPointF(area.right(), area.top() + pixelsPerMm));
        }
        for (const Text& t : footer->texts) {
            QFont font(t.font.isEmpty() ? QStringLiteral("Arial") : t.font);
            font.setPointSizeF(t.size > 0 ? t.size : kDefaultFooterPoints);
            font.setBold(t.bold);
            painter.setFont(font);
            painter.setPen(t.color.isEmpty() ? QColor(Qt::black) : QColor(t.color));
            // The texts share one rectangle, starting 2 mm down and thus below the rule at 1 mm,
            // and only their alignment sets them apart. The loop counts pages from 0, hence the
            // added 1.
            painter.drawText(area.adjusted(0, 2 * pixelsPerMm, 0, 0), int(t.align | Qt::AlignTop),
                             substitute(t.text, variables, at, page + 1));
        }
        painter.restore();
    }
    painter.end();
    return pages;
}

int ReportTemplate::writePdf(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                             const QDateTime& printedAt) const
{
    {
        // Opening the file first gives an error with the path and the system's reason; a failure
        // inside paint() would name only the report. The inner scope closes the file again before
        // the PDF writer opens it.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw platform::Error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                      .arg(QDir::toNativeSeparators(path), probe.errorString()));
    }
    QPdfWriter writer(path);
    writer.setResolution(300);
    // The layout must be set before paint(), which takes its measurements from the writer.
    writer.setPageLayout(m_layout);
    writer.setTitle(m_name);
    writer.setCreator(QStringLiteral("Brelinka"));
    return paint(writer, variables, rows, printedAt);
}

void ReportTemplate::writeHtml(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                               const QDateTime& printedAt) const
{
    writeFile(path, renderHtml(variables, rows, printedAt).toUtf8());
}

void ReportTemplate::writeCsv(const QString& path, const QList<ReportRow>& rows) const
{
    // With the byte-order mark spreadsheet programs read the umlauts as UTF-8.
    writeFile(path, QByteArray("\xEF\xBB\xBF") + renderCsv(rows).toUtf8());
}

void ReportTemplate::writeXml(const QString& path, const ReportVariables& variables, const QList<ReportRow>& rows,
                              const QDateTime& printedAt) const
{
    writeFile(path, renderXml(variables, rows, printedAt));
}

QString ReportTemplate::exportCaption(const QString& kind) { return kind + QStringLiteral(" exportieren"); }

// Runs until the preview is closed. The lambdas below refer to the arguments and to locals of this
// function, which works because they are triggered from the dialog while it is open.
int ReportTemplate::showPreview(const ReportVariables& variables, const QList<ReportRow>& rows, QWidget* parent) const
{
    // Taken once, so that repainting the preview, printing and the exports all carry the same
    // time.
    const QDateTime printedAt = QDateTime::currentDateTime();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(m_layout);
    printer.setDocName(m_name);

    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(m_name);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter* target) {
        // Exceptions must not travel through Qt's event handling, so errors are caught inside the
        // slot and shown as a message.
        try {
            paint(*target, variables, rows, printedAt);
        } catch (const platform::Error& e) {
            platform::showMessage(platform::DialogKind::Fehler, e.message(), &preview);
        }
    });

    struct Export {
        QString kind;
        QString filter;
        QString suffix;
        std::function<void(const QString&)> write;
    };
    const QList<Export> exports = {
        {QStringLiteral("PDF"), QStringLiteral("PDF (*.pdf)"), QStringLiteral("pdf"),
         [&](const QString& p) { writePdf(p, variables, rows, printedAt); }},
        {QStringLiteral("HTML"), QStringLiteral("HTML (*.html *.htm)"), QStringLiteral("html"),
         [&](const QString& p) { writeHtml(p, variables, rows, printedAt); }},
        {QStringLiteral("CSV"), QStringLiteral("CSV (*.csv)"), QStringLiteral("csv"),
         [&](const QString& p) { writeCsv(p, rows); }},
        {QStringLiteral("XML"), QStringLiteral("XML (*.xml)"), QStringLiteral("xml"),
         [&](const QString& p) { writeXml(p, variables, rows, printedAt); }},
    };
    // The tool bar belongs to Qt's dialog and is found by type only. If there is none, the actions
    // are attached to the dialog itself.
    QToolBar* bar = preview.findChild<QToolBar*>();
    if (bar)
        bar->addSeparator();
    for (const Export& e : exports) {
        auto* action = new QAction(exportCaption(e.kind), &preview);
        action->setObjectName(QStringLiteral("export") + e.kind);
        if (bar)
            bar->addAction(action);
        else
            preview.addAction(action);
        // The entry is captured by copy because the loop variable is only a reference to a list
        // element; its write function still refers to this function's arguments.
        QObject::connect(action, &QAction::triggered, &preview, [&preview, e, this] {
            // Looked up at each export, so a changed export path takes effect while the preview is
            // open. The folder is created first so that the file dialog can start in it.
            const QString folder = exportFolder();
            QDir().mkpath(folder);
            QFileDialog chooser(&preview, QStringLiteral("%1 als %2-Datei speichern").arg(m_name, e.kind), folder,
                                e.filter);
            chooser.setAcceptMode(QFileDialog::AcceptSave);
            chooser.setFileMode(QFileDialog::AnyFile);
            // Added when the user types a name without an extension.
            chooser.setDefaultSuffix(e.suffix);
            chooser.selectFile(QDir(folder).filePath(m_name + QLatin1Char('.') + e.suffix));
            if (platform::execModal(chooser) != QDialog::Accepted || chooser.selectedFiles().isEmpty())
                return;
            try {
                e.write(chooser.selectedFiles().first());
            } catch (const platform::Error& error) {
                platform::showMessage(platform::DialogKind::Fehler, error.message(), &preview);
            }
        });
    }
    return platform::execModal(preview);
}

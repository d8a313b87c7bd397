/*
 * Parses an ini file into a list of lines, answers lookups from that list and writes it back. Each
 * line holds its raw bytes for writing beside the parsed section, key and value for reading, so a
 * change has to update both. Lookups convert names and compare them as code page bytes; the
 * setters look first and hand over to store() only when the value differs. Changes stay in memory
 * until save() joins the raw lines again.
 */
#include "platform/inifile.h"

#include "platform/codepage.h"

#include <QFile>
#include <QSaveFile>

#include <limits>
#include <optional>
#include <utility>

namespace platform {
namespace {

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Takes off one pair only, and a lone quote is too short to count as a pair: ""x"" gives "x" with
// its inner quotes, which is what lets setValue() store a value that has quotes of its own.
QByteArray unquoted(const QByteArray& value)
{
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// Blanks, an optional sign and at least one decimal digit; the rest is ignored.
std::optional<int> leadingInt(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text.at(i) == ' ' || text.at(i) == '\t'))
        ++i;
    const bool negative = i < text.size() && text.at(i) == '-';
    if (i < text.size() && (text.at(i) == '-' || text.at(i) == '+'))
        ++i;
    const qsizetype firstDigit = i;
    // One more than the largest int, so that the digits of -2147483648 pass before the sign is
    // applied; the same digits without a minus are turned down after the loop. Stopping here also
    // keeps the 64-bit number from overflowing on long digit runs.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 number = 0;
    for (; i < text.size() && text.at(i) >= '0' && text.at(i) <= '9'; ++i) {
        number = number * 10 + (text.at(i) - '0');
        if (number > kLimit)
            return std::nullopt;
    }
    // Text without a digit, such as "-" or "abc", gives no number rather than 0, so intValue() can
    // fall back to its default.
    if (i == firstDigit)
        return std::nullopt;
    if (negative)
        number = -number;
    if (number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

bool IniFile::load(const QString& path)
{
    // Cleared before the file is opened, so a failed load leaves no lines of an earlier file
    // behind.
    m_lines.clear();
    m_problems.clear();
    m_eol = "\r\n";

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (content.isEmpty())
        return true;

    const qsizetype firstLf = content.indexOf('\n');
    // A file without any LF counts as CR LF; one that starts with an LF counts as LF.
    m_eol = (firstLf > 0 && content.at(firstLf - 1) == '\r') || firstLf < 0 ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> segments = content.split('\n');
    const QByteArray last = segments.takeLast();  // what follows the last LF

    QByteArray section;
    int number = 0;
    // Runs one round past the segments for the text after the last LF. "a=1\n" leaves nothing
    // there and yields one line, "a=1" without the LF yields one line with an empty eol.
    for (qsizetype i = 0; i <= segments.size(); ++i) {
        if (i == segments.size() && last.isEmpty())
            break;
        QByteArray raw = i < segments.size() ? segments[i] : last;
        ++number;
        Line line;
        // Each line keeps its own line end, CR LF or LF; the last one may have
        // none (a CR there stays in the line: it becomes CR LF when lines are
        // added after it).
        if (i < segments.size()) {
            line.eol = raw.endsWith('\r') ? "\r\n" : "\n";
            // Takes off the CR that now lives in eol: one byte for CR LF, none for LF.
            raw.chop(line.eol.size() - 1);
        }
        line.raw = raw;
        const QByteArray text = raw.trimmed();
        if (text.isEmpty() || text.startsWith(';') || text.startsWith('#')) {
            line.kind = Line::Kind::Other;
        } else if (text.startsWith('[') && text.endsWith(']')) {
            line.kind = Line::Kind::Section;
            // Stays in force for the lines that follow until the next header; entries before the
            // first header have an empty section name.
            section = text.mid(1, text.size() - 2).trimmed();
            line.section = section;
        } else if (const qsizetype eq = text.indexOf('='); eq > 0) {
            line.kind = Line::Kind::Entry;
            line.section = section;
            line.key = text.left(eq).trimmed();
            line.value = text.mid(eq + 1).trimmed();
        } else {
            line.kind = Line::Kind::Damaged;
            line.section = section;
            m_problems.append(
                QStringLiteral("Zeile %1: %2").arg(number).arg(fromAnsi(raw.endsWith('\r') ? raw.chopped(1) : raw)));
        }
        m_lines.push_back(std::move(line));
    }
    return true;
}

bool IniFile::save(const QString& path) const
{
    QByteArray content;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        content += line.raw;
        // A last line without its end gets one when lines were added after it.
        content += line.eol.isEmpty() && i + 1 < m_lines.size() ? m_eol : line.eol;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write gives up the temporary file, so the file at path stays as it was; only
    // commit() replaces it.
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The pointer leads into m_lines and holds only until lines are added or reloaded.
const IniFile::Line* IniFile::find(const QByteArray& section, const QByteArray& key) const
{
    for (const Line& line : m_lines) {
        if (line.kind == Line::Kind::Entry && sameName(line.section, section) && sameName(line.key, key))
            return &line;
    }
    return nullptr;
}

IniFile::Line* IniFile::find(const QByteArray& section, const QByteArray& key)
{
    return const_cast<Line*>(std::as_const(*this).find(section, key));
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    return find(toAnsi(section), toAnsi(key)) != nullptr;
}

QString IniFile::value(const QString& section, const QString& key, const QString& defaultValue) const
{
    const Line* line = find(toAnsi(section), toAnsi(key));
    // The default stands for a missing key only, not for a key with nothing after its '='.
    return line ? fromAnsi(unquoted(line->value)) : defaultValue;
}

int IniFile::intValue(const QString& section, const QString& key, int defaultValue) const
{
    const Line* line = find(toAnsi(section), toAnsi(key));
    return line ? leadingInt(unquoted(line->value)).value_or(defaultValue) : defaultValue;
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    const QByteArray sectionBytes = toAnsi(section);
    const QByteArray keyBytes = toAnsi(key);
    QByteArray valueBytes = toAnsi(value);
    // Compared without quotes, so a line that already reads as this value is not rewritten just to
    // change its quoting.
    if (const Line* line = find(sectionBytes, keyBytes); line && unquoted(line->value) == valueBytes)
        return;
    // A line end inside the value would split the line: it becomes a blank.
    valueBytes.replace('\r', ' ').replace('\n', ' ');
    // Reading trims blanks and takes off one pair of quotes, so a value either would alter gets an
    // outer pair to lose instead.
    if (valueBytes.trimmed() != valueBytes || unquoted(valueBytes) != valueBytes)
        valueBytes = '"' + valueBytes + '"';
    store(sectionBytes, keyBytes, valueBytes);
}

void IniFile::setIntValue(const QString& section, const QString& key, int value)
{
    const QByteArray sectionBytes = toAnsi(section);
    const QByteArray keyBytes = toAnsi(key);
    // A value without a readable number equals no int and is therefore replaced. "19200 ;
    // Zentrale" stays for 19200, while 9600 replaces everything after the '='.
    if (const Line* line = find(sectionBytes, keyBytes); line && leadingInt(unquoted(line->value)) == value)
        return;
    store(sectionBytes, keyBytes, QByteArray::number(value));
}

void IniFile::store(const QByteArray& sectionBytes, const QByteArray& keyBytes, const QByteArray& valueBytes)
{
    if (Line* line = find(sectionBytes, keyBytes)) {
        line->value = valueBytes;
        // save() writes raw alone, so it must follow value; eol is left as it was.
        line->raw = line->key + '=' + valueBytes;  // the file's spelling of the key
        return;
    }

    Line entry;
    entry.kind = Line::Kind::Entry;
    entry.section = sectionBytes;
    entry.key = keyBytes;
    entry.value = valueBytes;
    entry.raw = keyBytes + '=' + valueBytes;
    entry.eol = m_eol;

    // After the last entry or damaged line of the section (the first section
    // of that name), so that blank lines and comments before the next section
    // stay there.
    std::size_t insertAt = m_lines.size();
    bool found = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (line.kind == Line::Kind::Section) {
            // The next header ends the search. With a header at 0, an entry at 1, a blank line at
            // 2 and another header at 3, the new entry goes in at 2.
            if (found)
                break;
            if (sameName(line.section, sectionBytes)) {
                found = true;
                insertAt = i + 1;
            }
        } else if (found && line.kind != Line::Kind::Other) {
            insertAt = i + 1;
        }
    }
    if (!found) {
        Line header;
        header.kind = Line::Kind::Section;
        header.section = sectionBytes;
        header.raw = '[' + sectionBytes + ']';
        header.eol = m_eol;
        m_lines.push_back(std::move(header));
        // Taken again after the header was added, so the entry lands below it.
        insertAt = m_lines.size();
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
}

}  // namespace platform

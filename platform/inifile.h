#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// A Windows ini file read and written line by line. Values are kept as the
// file holds them ("1,5" stays "1,5"; blanks around key and value are not part
// of either). Writing keeps every line that was not changed byte for byte,
// its line end included: comments, blank lines, unknown sections and keys,
// damaged lines and the order of the file. A changed key is rewritten in place; a new key goes after
// the last line of its section, a new section at the end. Section and key
// names compare without regard to case; of two equal keys the first counts.
// Text is code page 1252, as the Windows ini functions write it.
class IniFile {
public:
    // Reads the file. False when it is missing or cannot be read; the content
    // is then empty. A damaged line (neither blank, comment, "[section]" nor
    // "key=value") is kept, skipped for reading and listed in problems().
    bool load(const QString& path);
    // Writes the content through a temporary file; false when that fails.
    bool save(const QString& path) const;

    bool contains(const QString& section, const QString& key) const;
    // The value with one pair of surrounding double quotes taken off.
    QString value(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // The value read as the Windows ini reader reads an integer: blanks, an
    // optional sign, then decimal digits; whatever follows them (a comment,
    // a unit) is ignored. defaultValue when the key is missing, no digit
    // follows or the number does not fit an int.
    int intValue(const QString& section, const QString& key, int defaultValue) const;
    // A key whose value already reads as the given one keeps its line as it
    // stands ("Name=\"COM3\"", "Baudrate=19200 ; Zentrale"). A value that
    // would not read back as written (surrounding blanks or quotes) is quoted.
    void setValue(const QString& section, const QString& key, const QString& value);
    void setIntValue(const QString& section, const QString& key, int value);

    // "Zeile <n>: <line>" for each damaged line of the last load().
    const QStringList& problems() const { return m_problems; }

private:
    struct Line {
        enum class Kind { Other, Section, Entry, Damaged };
        Kind kind = Kind::Other;
        QByteArray raw;  // without the line end
        QByteArray eol;  // as the file had it; new lines get m_eol
        QByteArray section;  // Section: the name; Entry: the section it belongs to
        QByteArray key;
        QByteArray value;
    };

    const Line* find(const QByteArray& section, const QByteArray& key) const;
    Line* find(const QByteArray& section, const QByteArray& key);
    void store(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    std::vector<Line> m_lines;
    QByteArray m_eol = "\r\n";  // the first line's end, for new lines
    QStringList m_problems;
};

}  // namespace platform

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace platform {

// A Windows ini file read and written line by line. Values are kept as the
// file holds them ("1,5" stays "1,5"; blanks around key and value are not part
// of either). Writing keeps every line that was not changed byte for byte:
// comments, blank lines, unknown sections and keys, damaged lines and the
// order of the file. A changed key is rewritten in place; a new key goes after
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
    QString value(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // The value as a decimal integer; defaultValue when the key is missing or
    // its value is not one.
    int intValue(const QString& section, const QString& key, int defaultValue) const;
    void setValue(const QString& section, const QString& key, const QString& value);

    // "Zeile <n>: <line>" for each damaged line of the last load().
    const QStringList& problems() const { return m_problems; }

private:
    struct Line {
        enum class Kind { Other, Section, Entry, Damaged };
        Kind kind = Kind::Other;
        QByteArray raw;  // without the line end
        QByteArray section;  // Section: the name; Entry: the section it belongs to
        QByteArray key;
        QByteArray value;
    };

    const Line* find(const QByteArray& section, const QByteArray& key) const;

    std::vector<Line> m_lines;
    QByteArray m_eol = "\r\n";
    bool m_finalEol = true;
    QStringList m_problems;
};

}  // namespace platform

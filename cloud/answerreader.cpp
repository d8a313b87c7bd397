#include "cloud/answerreader.h"

namespace {

// Recursive descent over the bytes; reports elements as it goes.
class Walker {
public:
    Walker(const QByteArray& text, AnswerReader& reader) : m_text(text), m_reader(reader) {}

    bool run()
    {
        skipBlanks();
        if (!element(QStringLiteral("json")))
            return false;
        skipBlanks();
        if (m_pos != m_text.size())
            return fail(QStringLiteral("Text nach dem Ende der Antwort"));
        return true;
    }

    QString error;

private:
    bool fail(const QString& why)
    {
        if (error.isEmpty())
            error = why + QStringLiteral(" (Zeichen %1)").arg(m_pos + 1);
        return false;
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n'
                                         || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    char peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }

    // A string at m_pos; `raw` gets it with its quotes, `decoded` its content.
    bool string(QByteArray* raw, QString* decoded)
    {
        const qsizetype start = m_pos;
        if (peek() != '"')
            return fail(QStringLiteral("Zeichenkette erwartet"));
        ++m_pos;
        QByteArray content;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            const char c = m_text[m_pos];
            if (static_cast<unsigned char>(c) < 0x20)
                return fail(QStringLiteral("Steuerzeichen in einer Zeichenkette"));
            if (c == '\\') {
                if (m_pos + 1 >= m_text.size())
                    break;
                const char e = m_text[m_pos + 1];
                static const QByteArray simple = "\"\\/bfnrt";
                if (e == 'u') {
                    if (m_pos + 5 >= m_text.size())
                        return fail(QStringLiteral("unvollständige Unicode-Angabe"));
                    bool ok = false;
                    const uint code = m_text.mid(m_pos + 2, 4).toUInt(&ok, 16);
                    if (!ok)
                        return fail(QStringLiteral("fehlerhafte Unicode-Angabe"));
                    content += QString(QChar(char16_t(code))).toUtf8();
                    m_pos += 6;
                    continue;
                }
                if (!simple.contains(e))
                    return fail(QStringLiteral("unbekannte Escape-Folge"));
                static const char* const decodedSimple = "\"\\/\b\f\n\r\t";
                content += decodedSimple[simple.indexOf(e)];
                m_pos += 2;
                continue;
            }
            content += c;
            ++m_pos;
        }
        if (peek() != '"')
            return fail(QStringLiteral("Zeichenkette nicht beendet"));
        ++m_pos;
        if (raw)
            *raw = m_text.mid(start, m_pos - start);
        if (decoded)
            *decoded = QString::fromUtf8(content);
        return true;
    }

    bool scalar(QByteArray* raw)
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r')
                break;
            ++m_pos;
        }
        *raw = m_text.mid(start, m_pos - start);
        static const QByteArray words[] = {"true", "false", "null"};
        for (const QByteArray& w : words)
            if (*raw == w)
                return true;
        bool ok = false;
        raw->toDouble(&ok);
        return ok || fail(QStringLiteral("unbekannter Wert"));
    }

    // One value, reported as the element `name`.
    bool element(const QString& name)
    {
        if (++m_depth > 64)
            return fail(QStringLiteral("zu tief verschachtelt"));
        if (m_reader.startElement)
            m_reader.startElement(name);
        skipBlanks();
        bool ok = true;
        const char c = peek();
        if (c == '{') {
            ++m_pos;
            skipBlanks();
            if (peek() == '}') {
                ++m_pos;
            } else {
                for (;;) {
                    skipBlanks();
                    QString key;
                    if (!string(nullptr, &key))
                        return false;
                    skipBlanks();
                    if (peek() != ':')
                        return fail(QStringLiteral("':' erwartet"));
                    ++m_pos;
                    if (!element(key))
                        return false;
                    skipBlanks();
                    if (peek() == ',') {
                        ++m_pos;
                        continue;
                    }
                    if (peek() == '}') {
                        ++m_pos;
                        break;
                    }
                    return fail(QStringLiteral("',' oder '}' erwartet"));
                }
            }
        } else if (c == '[') {
            ++m_pos;
            skipBlanks();
            if (peek() == ']') {
                ++m_pos;
            } else {
                for (;;) {
                    if (!element(QString()))
                        return false;
                    skipBlanks();
                    if (peek() == ',') {
                        ++m_pos;
                        continue;
                    }
                    if (peek() == ']') {
                        ++m_pos;
                        break;
                    }
                    return fail(QStringLiteral("',' oder ']' erwartet"));
                }
            }
        } else {
            QByteArray raw;
            ok = c == '"' ? string(&raw, nullptr) : scalar(&raw);
            if (!ok)
                return false;
            if (m_reader.characters)
                m_reader.characters(raw);
        }
        skipBlanks();
        if (m_reader.endElement)
            m_reader.endElement(name);
        --m_depth;
        return ok;
    }

    const QByteArray& m_text;
    AnswerReader& m_reader;
    qsizetype m_pos = 0;
    int m_depth = 0;
};

} // namespace

bool AnswerReader::read(const QByteArray& text)
{
    error.clear();
    Walker walker(text, *this);
    const bool ok = walker.run();
    error = walker.error;
    return ok;
}

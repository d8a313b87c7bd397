#pragma once

#include <QColor>
#include <QLabel>

class QTimer;

// The bold status line of the check windows: a text in a colour, steady or
// blinking (failures and the cloud's refusals blink).
class Statuszeile : public QLabel {
    Q_OBJECT
public:
    explicit Statuszeile(QWidget* parent = nullptr);

    static QColor orange() { return QColor(0xFF, 0x80, 0x00); }  // not yet checked, waiting
    static QColor gruen() { return QColor(0x00, 0x80, 0x00); }  // confirmed

    void zeige(const QString& text, const QColor& farbe, bool blinkt);
    // The same text in the colour kept, blinking or steady.
    void zeige(const QString& text, bool blinkt) { zeige(text, m_farbe, blinkt); }
    QColor farbe() const { return m_farbe; }
    bool blinkt() const;
    void halte();  // stops blinking, the text stays

private:
    void takt();

    QTimer* m_takt = nullptr;
    QColor m_farbe = orange();
    bool m_aus = false;
};

/*
 * Shows a bold coloured text that can blink: every 500 ms takt switches between m_farbe and
 * transparent, so the text keeps its space while unseen.
 */
#include "workflow/statuszeile.h"

#include <QTimer>

namespace {

QString farbStil(const QColor& farbe) { return QStringLiteral("color: %1;").arg(farbe.name()); }

}  // namespace

Statuszeile::Statuszeile(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    m_takt = new QTimer(this);
    m_takt->setInterval(500);
    connect(m_takt, &QTimer::timeout, this, &Statuszeile::takt);
}

void Statuszeile::zeige(const QString& text, const QColor& farbe, bool blinkt)
{
    setText(text);
    m_farbe = farbe;
    // A new text starts in its visible phase, even if the last one was just blanked.
    m_aus = false;
    if (blinkt)
        m_takt->start();
    else
        m_takt->stop();
    setStyleSheet(farbStil(m_farbe));
}

bool Statuszeile::blinkt() const { return m_takt->isActive(); }

void Statuszeile::halte()
{
    m_takt->stop();
    // Blinking may stop in the transparent phase, so the colour is restored.
    m_aus = false;
    setStyleSheet(farbStil(m_farbe));
}

void Statuszeile::takt()
{
    m_aus = !m_aus;
    setStyleSheet(m_aus ? QStringLiteral("color: transparent;") : farbStil(m_farbe));
}

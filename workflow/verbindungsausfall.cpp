/*
 * Keeps the outages of a serial link as pairs of start and end and turns a change of the link into
 * three texts: a log line for the caller, a dialog queued on the event loop and a note that stands
 * while the link is down. A loss opens a pair, the return closes the last open one, and the
 * closing text lists the pairs until clear() empties them.
 */
#include "workflow/verbindungsausfall.h"

#include "platform/dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

Verbindungsausfall::Verbindungsausfall(QString kurz, QString lang) : m_kurz(std::move(kurz)), m_lang(std::move(lang))
{
}

QString Verbindungsausfall::verloren(const QDateTime& jetzt, const QString& grund, QWidget* parent)
{
    m_ausfaelle.append({jetzt, QDateTime()});
    const QString zeit = jetzt.toString(QStringLiteral("HH:mm:ss"));
    m_hinweis = QStringLiteral("Verbindung zur %1 unterbrochen seit ").arg(m_kurz) + zeit;
    const QString text = QStringLiteral("Die Verbindung zur %1 ist seit %2 unterbrochen (%3). Bitte das Kabel prüfen; "
                                        "die Schnittstelle wird alle paar Sekunden neu geöffnet.")
                             .arg(m_lang, zeit, grund);
    // The parent is also the timer's context, so a window destroyed before the event loop runs
    // cancels the dialog.
    QTimer::singleShot(0, parent, [parent = QPointer<QWidget>(parent), text] {
        platform::showMessage(platform::DialogKind::Warnung, text, parent);
    });
    return QStringLiteral("Verbindung zur %1 unterbrochen: ").arg(m_kurz) + grund;
}

QString Verbindungsausfall::wieder(const QDateTime& jetzt, QWidget* parent)
{
    // A second return without a new loss keeps the end time of the first.
    if (!m_ausfaelle.isEmpty() && !m_ausfaelle.last().second.isValid())
        m_ausfaelle.last().second = jetzt;
    m_hinweis.clear();
    const QString text =
        QStringLiteral("Die Verbindung zur %1 ist seit %2 wieder da.").arg(m_lang, jetzt.toString(QStringLiteral("HH:mm:ss")));
    QTimer::singleShot(0, parent, [parent = QPointer<QWidget>(parent), text] {
        platform::showMessage(platform::DialogKind::Informationen, text, parent);
    });
    return QStringLiteral("Verbindung zur %1 wiederhergestellt").arg(m_kurz);
}

QString Verbindungsausfall::endeText() const
{
    if (m_ausfaelle.isEmpty())
        return {};
    QStringList zeiten;
    // An outage still open at this point reads "von ... bis jetzt".
    for (const auto& [von, bis] : m_ausfaelle)
        zeiten << QStringLiteral("von %1 bis %2")
                      .arg(von.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                           bis.isValid() ? bis.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("jetzt"));
    return QStringLiteral("Die Verbindung zur %1 war unterbrochen: ").arg(m_lang) + zeiten.join(QStringLiteral(", "))
        + QStringLiteral(". Melder, die in dieser Zeit ausgelöst wurden, fehlen in der Wartung.");
}

void Verbindungsausfall::clear()
{
    m_ausfaelle.clear();
    m_hinweis.clear();
}

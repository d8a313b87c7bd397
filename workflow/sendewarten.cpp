/*
 * Holds the caller until the event sender is idle or the user gives up waiting. warte asks for an
 * immediate retry, opens the dialog and judges the outcome; meanwhile each stateChanged signal
 * runs aktualisiere, which either closes the dialog as accepted or rewrites its text. The dialog
 * keeps a reference to the sender, which must outlive it.
 */
#include "workflow/sendewarten.h"

#include "cloud/eventsender.h"
#include "platform/modal.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SendeWartenDialog::SendeWartenDialog(EventSender& sender, QWidget* parent) : QDialog(parent), m_sender(sender)
{
    setWindowTitle(QStringLiteral("Meldungen an die Cloud"));
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_ohneWarten = new QPushButton(QStringLiteral("Ohne Warten fortfahren"), this);
    connect(m_ohneWarten, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_ohneWarten, 0, Qt::AlignRight);
    connect(&m_sender, &EventSender::stateChanged, this, &SendeWartenDialog::aktualisiere);
    aktualisiere();
}

// The check is queued so that it runs from the event loop after showing has finished, when accept
// can really close the dialog.
void SendeWartenDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The queue may have emptied before the dialog was up.
    QMetaObject::invokeMethod(this, &SendeWartenDialog::aktualisiere, Qt::QueuedConnection);
}

bool SendeWartenDialog::warte(EventSender* sender, QWidget* parent, const std::function<void(const QString&)>& log)
{
    if (!sender || sender->isIdle())
        return true;
    sender->retryNow();
    SendeWartenDialog warten(*sender, parent);
    // Accepted alone is not enough, as the sender may have received new work since the dialog
    // closed.
    if (platform::execModal(warten) == QDialog::Accepted && sender->isIdle())
        return true;
    // Must be counted before clear empties the queue, or the log line would name the wrong number.
    const int offen = sender->pendingRequests();
    sender->clear();
    if (log)
        log(QStringLiteral("%1 Meldungen ohne Antwort der Cloud, sie bleiben unbestätigt.").arg(offen));
    return false;
}

QString SendeWartenDialog::text() const { return m_text->text(); }

void SendeWartenDialog::aktualisiere()
{
    if (m_sender.isIdle()) {
        // Before the dialog is visible there is nothing to close; the queued call from showEvent
        // closes it later.
        if (isVisible())
            accept();
        else
            setResult(QDialog::Accepted);
        return;
    }
    const int offen = m_sender.pendingRequests();
    // The sender can be busy with no request pending; a count of 0 therefore selects the second
    // wording.
    QString text = offen > 0 ? QStringLiteral("Es werden noch %1 Meldungen an die Cloud gesendet.").arg(offen)
                             : QStringLiteral("Die letzten Meldungen werden an die App gesendet.");
    if (!m_sender.isReachable())
        text += QStringLiteral(" Die Cloud ist nicht erreichbar, es wird weiter versucht.");
    text += QStringLiteral("\nOhne Warten bleiben die offenen Meldungen unbestätigt und können später aus der "
                           "Wartungshistorie gesendet werden.");
    m_text->setText(text);
}

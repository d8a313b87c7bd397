#pragma once

#include <QDialog>

#include <functional>

class EventSender;
class QLabel;
class QPushButton;

// Shown while a maintenance is paused or ended and the event queue still
// holds detector messages: it says what it waits for and closes by itself
// (accepted) when the queue is empty. "Ohne Warten fortfahren" closes it
// rejected; the messages left then stay unconfirmed for the history.
class SendeWartenDialog : public QDialog {
    Q_OBJECT
public:
    SendeWartenDialog(EventSender& sender, QWidget* parent = nullptr);

    // Lets the queue send what it holds before a pause or the end, showing
    // the dialog while it is not idle. False when the technician went on
    // without waiting: the queue is emptied and `log` gets one line naming
    // the messages left unconfirmed. No sender counts as an empty queue.
    static bool warte(EventSender* sender, QWidget* parent, const std::function<void(const QString&)>& log);

    QString text() const;
    QPushButton* buttonOhneWarten() const { return m_ohneWarten; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void aktualisiere();

    EventSender& m_sender;
    QLabel* m_text = nullptr;
    QPushButton* m_ohneWarten = nullptr;
};

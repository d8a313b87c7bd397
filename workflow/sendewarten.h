#pragma once

#include <QDialog>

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

#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// The red notice that the link to the intrusion panel is lost: a window
// without border, a clock and two lines of text. The caller shows and closes it.
class TFrmSystemMeldung : public QWidget {
    Q_OBJECT
public:
    explicit TFrmSystemMeldung(QWidget* parent = nullptr);

    QTimer* Timer1 = nullptr;  // 1 s while shown: the clock
    // The clock's tick: shows the current time.
    void Timer1Timer();

    QLabel* lbUhrzeit = nullptr;
    QLabel* lbZeile1 = nullptr;  // "Keine Verbindung zur"
    QLabel* lbZeile2 = nullptr;  // "EMA Anlage"

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern TFrmSystemMeldung* FrmSystemMeldung;

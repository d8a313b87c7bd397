/*
 * Shows a red, frameless notice with a running clock above two fixed lines. The timer runs only
 * between showEvent and hideEvent, so a hidden notice causes no ticks.
 */
#include "settings/systemmeldung.h"

#include "app/mainwindow.h"

#include <QLabel>
#include <QPalette>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

TFrmSystemMeldung* FrmSystemMeldung = nullptr;

TFrmSystemMeldung::TFrmSystemMeldung(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Systemmeldung"));
    QPalette farben = palette();
    // The labels are children and inherit this palette, so WindowText makes their text white on
    // the red.
    farben.setColor(QPalette::Window, Qt::red);
    farben.setColor(QPalette::WindowText, Qt::white);
    setPalette(farben);
    setAutoFillBackground(true);

    auto label = [this](const QString& text, int punkte) {
        auto* lb = new QLabel(text, this);
        lb->setTextFormat(Qt::PlainText);
        lb->setAlignment(Qt::AlignCenter);
        QFont schrift = lb->font();
        schrift.setPointSize(punkte);
        schrift.setBold(true);
        lb->setFont(schrift);
        return lb;
    };
    lbUhrzeit = label(QString(), 28);
    lbZeile1 = label(QStringLiteral("Keine Verbindung zur"), 22);
    lbZeile2 = label(QStringLiteral("EMA Anlage"), 22);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(lbUhrzeit);
    layout->addWidget(lbZeile1);
    layout->addWidget(lbZeile2);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFrmSystemMeldung::Timer1Timer);
    // Gives the clock its text at once, so the layout can allow for its size before the first
    // showing; the timer is not started here.
    Timer1Timer();
}

void TFrmSystemMeldung::Timer1Timer() { lbUhrzeit->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); }

void TFrmSystemMeldung::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    // Without this the time from the last showing would stand until the first tick, one second
    // later.
    Timer1Timer();
    Timer1->start();
}

void TFrmSystemMeldung::hideEvent(QHideEvent* event)
{
    Timer1->stop();
    QWidget::hideEvent(event);
}

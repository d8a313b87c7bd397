#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// The lost serial link of a panel as a maintenance or walk-test window tells
// it: a warning when it is lost and when it is back (shown from the event
// loop, so never inside the port's delivery), a lasting note while it is
// lost, a log line each way, and at the end from when to when it was lost.
class Verbindungsausfall {
public:
    // The panel in short ("BMZ") and in full ("Brandmeldezentrale").
    Verbindungsausfall(QString kurz, QString lang);

    // The link failed at `jetzt`; returns the log line.
    QString verloren(const QDateTime& jetzt, const QString& grund, QWidget* parent);
    // The link is back at `jetzt`; returns the log line.
    QString wieder(const QDateTime& jetzt, QWidget* parent);
    // The note while the link is lost, else empty.
    QString hinweis() const { return m_hinweis; }
    // The warning of the end when the link was lost in this run, else empty.
    QString endeText() const;
    // A new run: no outage.
    void clear();
    // Each outage; an open one has an invalid end.
    QList<QPair<QDateTime, QDateTime>> ausfaelle() const { return m_ausfaelle; }

private:
    QString m_kurz;
    QString m_lang;
    QString m_hinweis;
    QList<QPair<QDateTime, QDateTime>> m_ausfaelle;
};

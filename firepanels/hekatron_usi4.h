#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class SerialPort;

// Recogniser of Hekatron Integral panels behind a USI4 interface. A record is
// three lines: an alarm line with "/", "GRUPPE" and "FEUER" or "ALARM" that
// carries date, time, group and detector; one skipped line; the detector's
// text. An alarm line always starts a new record. The state lasts for the
// whole program run, also across maintenances.
//
// While its timer runs the module polls the interface once a second with
// ESC "[" "D": on the wizard's port during the interface test, else on the
// shared intake port; only while panel code 50 is chosen and that port is open.
class TFmHekatron_USI4 : public QObject {
    Q_OBJECT
public:
    explicit TFmHekatron_USI4(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteSatzAus(const QByteArray& sAuswertText);

    // Switches the poll timer on when it is off.
    void StarteTimer();
    // Switches the poll timer off.
    void StoppeTimer();
    // One poll (the timer's tick).
    void HekatronTimerTimer();
    // The port the next poll goes to, null when none is sent.
    static SerialPort* pollPort();

    // Removes 0x18, 0x0A, 0x9D, 0x08 and 0x1B, then leading and trailing blanks and control bytes.
    static QByteArray CheckSteuerzeichen(const QByteArray& text);
    // "/" and "GRUPPE" and "FEUER" or "ALARM", case-sensitive.
    static bool IstFeuerUndGruppeImText(const QByteArray& line);
    // The 10 characters after the first "," (from the start without one).
    static QByteArray HoleDatum(const QByteArray& line);
    // The 5 characters from two before the first ":" (from the start when
    // that lies before it), followed by ":00".
    static QByteArray HoleUhrzeit(const QByteArray& line);
    // After the first "GRUPPE" up to its first "/", trimmed.
    static QByteArray HoleGruppe(const QByteArray& line);
    // After that "/" up to two characters before the next ",", trimmed.
    static QByteArray HoleMelder(const QByteArray& line);
    static QString OEM2Ansi(const QByteArray& sValue);

    static const ReportProfile& profil();
    static const QByteArray& pollSequenz();

    // Record state.
    int iSatz = 0;
    bool bFeuerDa = false;
    bool bMeldungDa = false;
    QByteArray sMeldung;
    QByteArray sDatum;
    QByteArray sUhrzeit;
    QByteArray sGruppe;
    QByteArray sMelder;
    QByteArray sMText;

    QTimer HekatronTimer;

private:
    ReportStep m_step;
};

extern TFmHekatron_USI4* FmHekatron_USI4;

#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of the printer output of Esser panels IQ8C/M, 8000C/M, 8007 and
// 8008. Each event arrives as three lines: a keyword line with the spaced-out
// event name, time and date; a group and detector line (for a control group:
// a line with its number); the detector's text. The event state lasts for the
// whole program run and is shared by the intake and the wizard's port.
class TFmEsser_IQ8C_M : public QObject {
    Q_OBJECT
public:
    explicit TFmEsser_IQ8C_M(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteSatzAus(const QByteArray& strSatz);

    // Removes 0x18, 0x0A, 0x9D, 0x08 and 0x1B, then leading and trailing
    // blanks and control bytes.
    static QByteArray CheckSonderzeichen(const QByteArray& strWert);
    static QString OEM2Ansi(const QByteArray& Value);
    // The 7 characters that end the line followed by the current year.
    static QByteArray HoleDatum(const QByteArray& sWert);
    // The 9 characters that end 7 before the end of the line, "H:mm" made
    // "0H:mm", a result of 5 characters completed with ":00".
    static QByteArray HoleUhrzeit(const QByteArray& sWert);
    // The digits of the text, in order.
    static QByteArray HoleZahlen(const QByteArray& sSatz);

    // The report step's particulars of the two report paths.
    static const ReportProfile& profilMelder();
    static const ReportProfile& profilSteuergruppe();

    // Event state.
    bool bFeuerDa = false;
    bool bGrupperDa = false;
    bool bMelderDa = false;
    bool bSteuGrpJN = false;
    int intLoop = 0;
    QByteArray sMeldung;
    QByteArray sGruppe;
    QByteArray sMelder;
    QByteArray sMText;
    QByteArray sBMZDatum;
    QByteArray sBMZUhrzeit;

private:
    void melde(const ReportProfile& profile, const QDateTime& eingang);

    ReportStep m_step;
};

extern TFmEsser_IQ8C_M* FmEsser_IQ8C_M;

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
// whole program run and is shared by the intake and the wizard's port; a new
// maintenance (TFmBMALib::laufNummer) drops a half-received event.
class TFmEsser_IQ8C_M : public QObject {
    Q_OBJECT
public:
    explicit TFmEsser_IQ8C_M(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteSatzAus(const QByteArray& strSatz);
    // Forgets the event state.
    void Zuruecksetzen();

    // Removes 0x18, 0x0A, 0x9D, 0x08 and 0x1B, then leading and trailing
    // blanks and control bytes, then every other byte below 0x20 but the tab.
    static QByteArray CheckSonderzeichen(const QByteArray& strWert);
    static QString OEM2Ansi(const QByteArray& Value);
    // The 7 characters that end the line ("dd.MM.") followed by the current
    // year, or by the year before when that day lies after today.
    static QByteArray HoleDatum(const QByteArray& sWert);
    // The detector field from the 1-based position `nachDoppelpunkt` (after
    // "Melder:") up to the end of its first run of digits, blanks included;
    // empty without a digit.
    static QByteArray HoleMelder(const QByteArray& sSatz, qsizetype nachDoppelpunkt);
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
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmEsser_IQ8C_M* FmEsser_IQ8C_M;

#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of the fire alarms in the printer output of Morley DXc panels.
// An event arrives as a date and time line ("dd/mm/yy hh:mm:ss"), an
// "Element:" line with group/detector and the detector text, perhaps further
// text lines, and a line with "FEUERALARM" that completes it. A new
// maintenance drops a half-received event.
class TFmMorley_DXc : public QObject {
    Q_OBJECT
public:
    explicit TFmMorley_DXc(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteDatenSatzAus(const QByteArray& strSatz);
    // Forgets the event state.
    void Zuruecksetzen();

    // Removes 0x18, 0x0A, 0x9D and 0x1B; 0x08 stays, nothing is trimmed.
    static QByteArray AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen);
    static QString OEM2Ansi(const QByteArray& Value);
    // "/" made ".", trimmed: the first 8 characters are a date.
    static bool CheckDatum(const QString& sSatz);
    // "dd.mm." + "20" + the two-digit year.
    static QString HoleDatum(const QString& sZeile);
    // The trimmed line from its 9th character on.
    static QString HoleUhrzeit(const QString& sZeile);

    static const ReportProfile& profil();

    // Event state.
    bool bDatumDa = false;
    bool bElementDa = false;
    QString sDatum;
    QString sUhrzeit;
    QString sGruppenNr;
    QString sMelderNr;
    QString sMeldung;
    QString sEreignis;

private:
    void melde(const QDateTime& eingang);

    ReportStep m_step;
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmMorley_DXc* FmMorley_DXc;

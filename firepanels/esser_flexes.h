#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of the printer output of Esser FlexES panels. Each event is a
// keyword line with the spaced-out event name, time and date; a line with
// "Gruppe:" and "Melder:" (or only "Gruppe:", for a control group
// "Steuerung:"); the detector's text. Test and technical alarms carry the
// text on the group line already. A new maintenance (TFmBMALib::laufNummer)
// drops a half-received event.
class TFmEsser_FlexS : public QObject {
    Q_OBJECT
public:
    explicit TFmEsser_FlexS(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteAus(const QByteArray& strAuswertung);
    // Forgets the event state.
    void Zuruecksetzen();

    // Removes 0x18, 0x0A, 0x9D, 0x08 and 0x1B; the line is not trimmed.
    static QByteArray AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen);
    static QString OEM2Ansi(const QByteArray& Value);

    static const ReportProfile& profil();

    // Event state; texts are decoded from the panel's code page.
    QString strDatum;
    QString strUhrzeit;
    QString strEreignis;
    QString strGruppenNr;
    QString strMelderNr;
    QString strMeldung;
    QString strTestMeldung;
    int iSatz = 0;
    bool bEreigDa = false;
    bool bGruppeDa = false;
    bool bMeldungDa = false;
    bool bTestAlarm = false;
    bool bSteuGrpJN = false;

private:
    void trace(const QString& text);

    ReportStep m_step;
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmEsser_FlexS* FmEsser_FlexS;

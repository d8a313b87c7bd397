#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of the printer output of NSC Solution F2 panels up to firmware
// 13.99. An event is five lines: date and time, the event ("Alarm" or
// "Testalarm"), group and detector, one line that is skipped, the detector's
// text. The state lasts for the whole program run; neither a test nor a
// maintenance resets it.
class TFmNSC_Solution_F2 : public QObject {
    Q_OBJECT
public:
    explicit TFmNSC_Solution_F2(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteAus(const QByteArray& strAuswertung);

    // Removes 0x18, 0x0A, 0x9D and 0x1B; nothing is trimmed.
    static QByteArray AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen);
    static QString OEM2Ansi(const QByteArray& Value);
    // Characters 1 to 10, with every "-" of the line made ".", trimmed, are a date.
    static bool PruefeDatum(const QString& strDat);
    // Characters 13 to 20, trimmed, are a time.
    static bool PruefeUhrzeit(const QString& strUhr);

    static const ReportProfile& profil();

    // Line state: 0 waiting for a date line, 1 date, 2 event, 3 group line
    // seen, 4 the line after the group line skipped.
    int iSatz = 0;
    QString strDatum;
    QString strUhrzeit;
    QString strEreignis;
    QString strGruppenNr;
    QString strMelderNr;
    QString strMeldung;
    bool bFeuerDa = false;
    bool bMelderNrDa = false;
    bool bMTextDa = false;

private:
    ReportStep m_step;
};

extern TFmNSC_Solution_F2* FmNSC_Solution_F2;

#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of the printer output of Detectomat panels Detect 3004 and
// 3004+. An event arrives as a date and time line, an event line with "AW:",
// a line with the detector text (missing for some events) and a line with the
// group after "G" and the detector after "M". The state is shared by the
// intake and the wizard's port; a new maintenance drops a half-received event.
class TFmDectomat_3400 : public QObject {
    Q_OBJECT
public:
    explicit TFmDectomat_3400(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteAus(const QByteArray& strAuswertung);
    // Forgets the event state.
    void Zuruecksetzen();

    // Removes 0x18, 0x0A, 0x9D and 0x1B; 0x08 stays, nothing is trimmed.
    static QByteArray AusschneidenSteuerzeichen(const QByteArray& strSteuerzeichen);
    static QString OEM2Ansi(const QByteArray& Value);
    // The first 8 characters, "-" made ".", trimmed, are a date.
    static bool PruefeDatum(const QString& strDat);
    // The 8 characters from position 11, trimmed, are a time.
    static bool PruefeUhrzeit(const QString& strUhr);
    // A group and detector line: "Al" or "TA", and ":", "G" and "M".
    static bool IstGruppenZeile(const QString& line);

    static const ReportProfile& profil();

    // Event state.
    QString strDatum;
    QString strUhrzeit;
    QString strEreignis;
    QString strGruppenNr;
    QString strMelderNr;
    QString strMeldung;
    int iSatz = 0;

private:
    void melde(const QDateTime& eingang);

    ReportStep m_step;
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmDectomat_3400* FmDectomat_3400;

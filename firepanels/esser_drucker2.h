#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

// Recogniser of Esser IQ8C panels set to the second printer type. An event
// is complete once a keyword line and a group and detector line have both
// been seen, in either order; a line that is neither is the detector text.
// Control groups are not recognised. A new maintenance
// (TFmBMALib::laufNummer) drops a half-received event.
class TFmEsser_IQ8C_Druck_2 : public QObject {
    Q_OBJECT
public:
    explicit TFmEsser_IQ8C_Druck_2(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteSatzAus(const QByteArray& strWert);
    // Forgets the event state.
    void Zuruecksetzen();

    static QByteArray CheckSonderzeichen(const QByteArray& strWert);
    static QString OEM2Ansi(const QByteArray& Value);
    // The 7 characters that end the line followed by the year.
    static QByteArray HoleDatum(const QByteArray& sWert);
    // The 9 characters that end 7 before the end of the line, "H:mm" made
    // "0H:mm"; no ":00" is appended.
    static QByteArray HoleUhrzeit(const QByteArray& sWert);
    static bool IstFeuerImText(const QByteArray& sZeile);
    static bool IstGruppeImText(const QByteArray& sZeile2);

    static const ReportProfile& profil();

    // Event state.
    bool bFeuerDa = false;
    bool bGrupperDa = false;
    bool bMelderDa = false;
    QByteArray sMeldung;
    QByteArray sGruppe;
    QByteArray sMelder;
    QByteArray sMText;
    QByteArray sBMZDatum;
    QByteArray sBMZUhrzeit;

private:
    ReportStep m_step;
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmEsser_IQ8C_Druck_2* FmEsser_IQ8C_Druck_2;

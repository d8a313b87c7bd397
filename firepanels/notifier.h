#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Recogniser of the printer output of Notifier panels NF 300 to 5000. An
// event is complete once a fire-alarm line (event, date, time), a group line
// (group and detector) and a location line (text) were seen, in any order
// but the location after the fire alarm. The state lasts for the whole
// program run.
class TFmNF300_NF5000 : public QObject {
    Q_OBJECT
public:
    explicit TFmNF300_NF5000(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteSatzAus(const QByteArray& sAuswertText);

    // Removes 0x18, 0x0A and 0x1B, then leading and trailing blanks and control bytes.
    static QByteArray CheckSonderzeichen(const QByteArray& text);
    // The text between the first two markers, without the character next to each.
    static QByteArray ZuschneidenMeldung(const QByteArray& text, char marker);
    // Day (characters 12-13), month name (15-17), year (19-20) as "dd.MM.20yy".
    static QByteArray HoleDatum(const QByteArray& line);
    static QByteArray HoleMonat(const QByteArray& name);
    // The text between "Gruppe" and the first "/" after it, blanks kept.
    static QByteArray HoleGruppe(const QByteArray& line);
    // The text after that "/".
    static QByteArray HoleMelder(const QByteArray& line);
    // "SMT4" removed, every other non-digit made a blank.
    static QByteArray AufZahlenPruefen(const QByteArray& text);
    static QByteArray Zuschneiden(const QByteArray& start, const QByteArray& ende, const QByteArray& text);
    static QString OEM2Ansi(const QByteArray& Value);

    static const ReportProfile& profil();

    QByteArray strEreignis;
    QByteArray strMeldDatum;
    QByteArray strMeldUhrzeit;
    QByteArray strGrpNr;
    QByteArray strMelderNr;
    QByteArray strMeldText;
    bool bFeuerDa = false;
    bool bMelderDa = false;
    bool bMTextDa = false;

private:
    ReportStep m_step;
};

extern TFmNF300_NF5000* FmNF300_NF5000;

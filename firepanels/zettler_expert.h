#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

struct TRecKeyWord {
    int iOK = -1;  // 1: the event is reported
    QByteArray sKeyword = "-1";
};
using TRecKeyWords = std::array<TRecKeyWord, 20>;

struct TRecMonat {
    QByteArray sMonatName;  // ANSI
    QByteArray sMonatNum;
};
using TRecMonate = std::array<TRecMonat, 12>;

// Recogniser of the printer output of Zettler expert panels. An event is a
// line with the event name, "Mgr" with group-detector, the time and the date
// with a month abbreviation, followed by a text line that begins with at
// least five blanks and ends with the detector text. The lines are parsed as
// received (no cleaning). The keyword and month tables are filled once at
// creation. A new maintenance drops a half-received event.
class TFmZetlerLib : public QObject {
    Q_OBJECT
public:
    explicit TFmZetlerLib(QObject* parent = nullptr);

    // One received line without its CR.
    void WerteDatenSatzAus(const QByteArray& sDatenSatz);
    // Forgets the event state.
    void Zuruecksetzen();

    void InitKeyWords();
    void InitMonatRecord();

    // The trimmed name equals a keyword (letter case aside) whose entry reports.
    bool CheckKeyWords(const QByteArray& sDaten) const;
    // The text before the first "Mgr".
    static QByteArray HoleMeldung(const QByteArray& sDaten);
    // Between the end of the first "Mgr" and the first "-"; empty when either is missing.
    static QByteArray HoleGruppe(const QByteArray& sDaten);
    // After the first "-" up to and including the next blank, trimmed.
    static QByteArray HoleMelder(const QByteArray& sDaten);
    // Of the last 23 characters, trimmed, the first 8.
    static QByteArray HoleUhrzeit(const QByteArray& sDaten);
    // The last 10 characters, trimmed, "dd-Mon-yy", as "dd.mm.20yy".
    QByteArray HoleDatum(const QByteArray& sDaten) const;
    // The number of the month abbreviation (letter case aside); "03" when unknown.
    QByteArray HoleMonat(const QByteArray& sMon) const;
    // The last 20 characters, trimmed.
    static QByteArray HoleText(const QByteArray& sDaten);
    static QString OEM2Ansi(const QByteArray& Value);

    static const ReportProfile& profil();

    TRecKeyWords RecKeyWords;
    TRecMonate RecMonate;

    // Event state.
    bool bFeuerDa = false;
    QByteArray sMeldung;
    QByteArray sGruppe;
    QByteArray sMelder;
    QByteArray sDatum;
    QByteArray sUhrzeit;
    QByteArray sText;

private:
    void melde(const QDateTime& eingang);

    ReportStep m_step;
    int m_lauf = 0;  // the intake's run the event state belongs to
};

extern TFmZetlerLib* FmZetlerLib;

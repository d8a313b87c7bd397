#pragma once

#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>

// Record recogniser of the printer output of NSC Solution panels F2 from
// firmware 14 and F1. A record runs from a date line to an end line
// ("- - - -"): an event line found by the keyword table, a group line
// "Gruppe <group>/<detector>" and up to two other lines that form the text.
// The two panels differ only where the detector ends and in the text's
// brackets. The state lasts for the whole program run.
class TFmNSC_Satzerkennung : public QObject {
    Q_OBJECT
public:
    struct TRecKeyword {
        int iIndex = -1;
        QByteArray sWord;
        int iAktion = 0;  // 1 event line, 2 control-group event line
    };
    using TRecKeywords = std::array<TRecKeyword, 10>;

    // One received line without its CR.
    void CheckDataRecord(const QByteArray& strAuswertung);
    // Fills the keyword table; called once at program start.
    void SetKeyWords();

    static QByteArray RemoveControlChar(const QByteArray& s);
    static QString OEM2Ansi(const QByteArray& Value);
    // The iAktion of the first keyword equal to the whole line in any case; -1 for none.
    int CheckKeyWord(const QByteArray& row) const;
    static bool CheckDate(const QByteArray& row);
    static bool CheckTime(const QByteArray& row);
    static QByteArray GetDateFromString(const QByteArray& row);
    static QByteArray GetTimeFromString(const QByteArray& row);
    // Digits of the text between the first 6 characters and the first "/".
    static QByteArray GetGroup(const QByteArray& row);
    // Digits of the text after the first "/", up to where the detector ends.
    QByteArray GetDetector(const QByteArray& row) const;

    static const ReportProfile& profil();

    TRecKeywords RecKeywords;
    int iSatzArt = -1;
    bool bEventYN = false;
    bool bSGGroupYN = false;
    QByteArray strDetectorDate;
    QByteArray strDetectorTime;
    QByteArray strEvent;
    QByteArray strGroup;
    QByteArray strDetector;
    QByteArray strMessageRow_1;
    QByteArray strMessageRow_2;

protected:
    TFmNSC_Satzerkennung(bool f1, QObject* parent);

private:
    QByteArray GetInputNr(const QByteArray& row);
    QByteArray GetOutputNr(const QByteArray& row);
    QByteArray nrNachKlammer(const QByteArray& row, const QByteArray& pfeil);
    void ResetVars();
    void SendEvent();
    void trace(const QString& line);

    bool m_f1;
    ReportStep m_step;
};

// Panel code 41: the detector ends at the first "[".
class TFmNSC_Solution_F2_NeuFirmeware : public TFmNSC_Satzerkennung {
    Q_OBJECT
public:
    explicit TFmNSC_Solution_F2_NeuFirmeware(QObject* parent = nullptr) : TFmNSC_Satzerkennung(false, parent) { }
};

// Panel code 42: the detector ends at the first "." (else at "["), and the
// text loses its brackets.
class TFmNSC_Solution_F1 : public TFmNSC_Satzerkennung {
    Q_OBJECT
public:
    explicit TFmNSC_Solution_F1(QObject* parent = nullptr) : TFmNSC_Satzerkennung(true, parent) { }
};

extern TFmNSC_Solution_F2_NeuFirmeware* FmNSC_Solution_F2_NeuFirmeware;
extern TFmNSC_Solution_F1* FmNSC_Solution_F1;

// Start step "NSC-Schlüsselwörter laden": the keyword tables of both modules
// that exist.
void LadeNSCSchluesselwoerter();

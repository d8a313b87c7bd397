#pragma once

#include "cloud/servicingmessage.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// Second client of the servicing API: re-sends for one stored maintenance
// what the cloud has not confirmed (start, pause, resume and end messages,
// detector events with their stored ids). It keeps its own answer state and
// hands the acknowledgements to the maintenance history. Every request blocks
// until its answer has been read and routed; a failed request is only logged.
class TFmSynAPI : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit TFmSynAPI(QObject* parent = nullptr);

    QString strAPILink;  // base address ending in "/", set by the history before a re-send
    // Contract, system and technician number of the maintenance and the
    // tenant id, as stored; set by the history before the detector events.
    QString strVertragsNr;
    QString strAnlagenNr;
    QString strTechnikerNr;
    QString strMadantID;
    int intMIDCounter = 0;

    // What the answers reach. The history fills the acknowledgement writers;
    // each acts on the maintenance being re-sent. An empty one is skipped.
    struct Receivers {
        std::function<void()> SchreibeStatus_WartungStart;  // 920 acknowledged
        std::function<void()> SchreibeStatus_WartungPause;  // 930
        std::function<void()> SchreibeStatus_WartungWiederAufnahme;  // 940
        std::function<void()> SchreibeStatus_WartungEnde;  // 950
        std::function<void(const QString& mid)> SchreibeJsonSatz;  // detector event with that id
        // The offline log (the window stamps the line) and the history's memo.
        std::function<void(const QString& line)> logLine;
        std::function<void(const QString& line)> memoLine;
    };
    Receivers receivers;

    // The clock of the sent date and time and of the memo stamps; empty: the computer's.
    Clock clock;

    void Wartung_Start_Senden(const QString& sVertragID, const QString& sAnlagenID, const QString& sMandantID,
                              const QString& sMitID, const QString& sTechID);
    void Wartung_Pause_Senden(const QString& sPauseVertragID, const QString& sPauseAnlagenID,
                              const QString& sPauseMandantID, const QString& sPauseMitID, const QString& sPauseTechID);
    void Wartung_WiederAuf_Senden(const QString& sWiederVertragID, const QString& sWiederAnlagenID,
                                  const QString& sWiederMandantID, const QString& sWiederMitID,
                                  const QString& sWiederTechID);
    void Wartung_Ende_Senden(const QString& sEndeVertragID, const QString& sEndeAnlagenID,
                             const QString& sEndeMandantID, const QString& sEndeMitID, const QString& sEndeTechID);
    // The event text is not sent: every re-sent event reads "Alarm".
    void MelderSenden(const QString& sJsonDatum, const QString& sJSonUhrzeit, const QString& sJSonEreignis,
                      const QString& sJSonMelder, const QString& sJsonGruppe, const QString& sJSonMeldText, int intMID);

    static QString CheckUTF(const QString& sWert);
    int HoleMIDCounter();
    static QString HoleFehlerCode(const QString& sCode);
    bool SchreibeJsonLog();  // saves the cloud log, as the live client does

    // The answer state of the last request.
    QString lastCode() const { return m_answer.strCode; }
    QString lastErrorCode() const { return m_answer.strErrorCode; }
    QString lastInfo() const { return m_answer.strInfoString; }
    QString lastMid() const { return m_answer.strMID; }

private:
    void sendeStatus(int opc, const QString& vertrag, const QString& anlage, const QString& mandant, const QString& mid,
                     const QString& tech);
    void sendGet(const QString& mid, const QString& mandId, int opc, const QString& techId,
                 const QList<servicing::Param>& params);
    void evaluateAnswer();
    void status(const QString& line, const std::function<void()>& receiver);
    void WerteAntwortMelderAus();
    void log(const QString& line);
    void logBoth(const QString& line);
    QString stamp() const;
    QDateTime now() const;

    servicing::Answer m_answer;
};

extern TFmSynAPI* FmSynAPI;

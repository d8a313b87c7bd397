#pragma once

#include "cloud/eventsender.h"
#include "cloud/servicingmessage.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class QUrl;

// Client of the tenant's servicing API: the check of contract and system,
// the status messages of a maintenance, detector events, files and the
// app's device token (detector registration has its own client,
// TFrmMelderToCloud). Every request but a detector event blocks until its
// answer has been read and routed by message id;
// detector events go through the queue `melderSender`, and each is confirmed
// only by the answer to its own request.
class TFmCloudAPI : public QObject {
    Q_OBJECT
public:
    explicit TFmCloudAPI(QObject* parent = nullptr);

    // Contract and system number in their percent-encoded form.
    QString strVertragsNr;
    QString strAnlagenNr;
    QString strTechnikerNr;  // from the login answer
    QString strVertrag_Nr;  // of the file upload
    QString strAnlagen_Nr;
    QString strNameObjekt;  // project name of the last good fire-alarm check
    int intMIDCounter = 0;
    bool bDateiUpLoad = false;
    bool bFTPUpload = false;
    bool bShowFiles = false;
    QString stCLSS_String;

    // What the answers reach. Each is filled by the window or module that
    // waits for it; an empty one means that module does not exist here.
    struct CheckAnswer {
        bool accepted = false;  // error code "0"
        QString text;  // project name, or the cloud's message
        QString projectLabel;  // the label text of an accepted check
    };
    struct Receivers {
        std::function<void(const CheckAnswer&)> fireCheck;  // 900: the start wizard
        std::function<void(const CheckAnswer&)> intrusionCheck;  // 901: the intrusion choice
        std::function<void(int errorCode)> anyAnswerErrorCode;  // every answer: intrusion choice
        std::function<void()> wartungStart;  // 920 acknowledged
        std::function<void()> wartungPause;  // 930
        std::function<void()> wartungWieder;  // 940
        std::function<void()> wartungEnde;  // 950
        std::function<void(const QString& text)> fileAnswer;  // 999: the upload dialog
        // The cloud log window: one line appended, and saving it.
        std::function<void(const QString& line)> logLine;
        std::function<bool()> saveLog;
    };
    Receivers receivers;

    void SetzeParameter();
    void CloudAnMeldung(const QString& sVertragID, const QString& sAnlagenID, const QString& sMID_ID);
    void Wartung_Start_Senden(const QString& sVertragID, const QString& sAnlagenID, const QString& sMandantID,
                              const QString& sMitID, const QString& sTechID);
    void Wartung_Pause_Senden(const QString& sPauseVertragID, const QString& sPauseAnlagenID,
                              const QString& sPauseMandantID, const QString& sPauseMitID, const QString& sPauseTechID);
    void Wartung_WiederAuf_Senden(const QString& sWiederVertragID, const QString& sWiederAnlagenID,
                                  const QString& sWiederMandantID, const QString& sWiederMitID,
                                  const QString& sWiederTechID);
    void Wartung_Ende_Senden(const QString& sEndeVertragID, const QString& sEndeAnlagenID,
                             const QString& sEndeMandantID, const QString& sEndeMitID, const QString& sEndeTechID);
    // Queues a stored detector event (operation 3) and returns at once. The
    // contract, system, technician and tenant are taken now. `bestaetigt`
    // runs when the answer to exactly this request carries `intMID` with the
    // error code "0"; any other answer is logged and confirms nothing.
    void MelderSenden(const QString& sJsonDatum, const QString& sJSonUhrzeit, const QString& sJSonEreignis,
                      const QString& sJSonMelder, const QString& sJsonGruppe, const QString& sJSonMeldText, int intMID,
                      std::function<void()> bestaetigt);
    // The queue of detector events and the pushes that follow them.
    EventSender* const melderSender;
    int HoleMIDCounter();
    void ResetMIDCounter();
    void SetzeVertragUndAnlage(const QString& sAn_Nr, const QString& sVert_Nr);
    // Throws platform::Error when the file cannot be read or the request fails.
    void LoadFileInCloud(const QString& sAnlagen_Nr, const QString& sVertrag_Nr, const QString& sDateiBez,
                         const QString& sDateiName, int iDateiTyp);

    // Operation 17: asks for the app's device token; returns the answer text
    // ("" when the request failed). `accessCode` is the tenant access code.
    QByteArray HoleGeraeteToken(const QString& accessCode);
    // The same for technician `techId` at the API base `apiBase` (without the
    // trailing "/"). `error` (when given) receives why the request failed,
    // empty when it succeeded.
    QByteArray HoleGeraeteToken(const QString& accessCode, const QString& techId, const QString& apiBase,
                                QString* error);

    static QString CheckUTF(const QString& sWert);
    static QString UTFToOEM(const QString& sWert);
    static QString HoleFehlerCode(const QString& sCode);
    static bool ConvertFileToBase64(const QString& AInFileName, const QString& AOutFileName);
    bool SchreibeJsonLog();

    // The answer state of the last request (read by tests and the re-send client).
    QString lastCode() const { return m_answer.strCode; }
    QString lastErrorCode() const { return m_answer.strErrorCode; }
    QString lastInfo() const { return m_answer.strInfoString; }
    QString lastMid() const { return m_answer.strMID; }

private:
    void resetAnswer();
    bool sendGet(const QString& queryKey, const QString& mid, const QString& mandId, int opc, const QString& techId,
                 const QList<servicing::Param>& params);
    bool evaluate(const QByteArray& answer);
    void evaluateAnswer();
    void SetzeParaWartungNeu();
    void SetzeEMAWartungPara();
    // The answer to a queued detector event sent under `mid`.
    void WerteAntwortMelderAus(const QByteArray& body, int mid, const std::function<void()>& bestaetigt);
    void sendeStatus(int opc, const QString& vertrag, const QString& anlage, const QString& mandant, const QString& mid,
                     const QString& tech);
    void log(const QString& line);
    void logStamped(const QString& text);

    QString strAPILink;
    QString strMadantID;
    servicing::Answer m_answer;
    QString strDatei;
    QString strDateiName;
    int intDateiTyp = 0;
};

extern TFmCloudAPI* FmCloudAPI;

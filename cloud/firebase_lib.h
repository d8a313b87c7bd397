#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace platform::http {
class Call;
}

// Push messages to the technician's app through Firebase Cloud Messaging,
// version 1 of its HTTP interface. The module authorises itself with an
// OAuth2 access token obtained with a signed service-account assertion
// (JWT-bearer grant) and renews it after `intTokenTimeout` minutes. A
// detector event goes either to the technician's two topics (Android and
// iOS) or, with the direct kind and a known device token, to the app's
// device. Every step is written to the push log through `receivers`.
//
// Secrets (access token, device token, private key) never reach the log:
// answers that carry them are logged with the values masked.
class TFrmFirebase_Lib : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // Operator settings of the push service; nothing is built in.
    struct Settings {
        QString projectId;  // push project id
        QString clientEmail;  // service-account identity, issuer of the assertion
        QByteArray privateKeyPem;  // service-account RSA key, PKCS#8 PEM text
        QString tokenEndpoint;  // OAuth2 token endpoint URL (also the assertion's audience)
        QString scope;  // messaging scope URL
        QString serviceAddress;  // base address of the push service; the send path is appended
        QString accessCode;  // tenant access code of the device-token lookup
    };

    // Where the module's lines go. `logLine` gets each line without a stamp
    // (the push log window stamps it); `setupMemoLine` the same text for the
    // memo of the technician settings dialog; `saveLog` saves the push log.
    struct Receivers {
        std::function<void(const QString& text)> logLine;
        std::function<void(const QString& text)> setupMemoLine;
        std::function<bool()> saveLog;
    };

    explicit TFrmFirebase_Lib(QObject* parent = nullptr);
    // Ends the requests under way; their sends end without `fertig`.
    ~TFrmFirebase_Lib() override;

    Settings settings;
    Receivers receivers;

    // Reads `settings` from the operator settings (OperatorSettings::kPush*).
    void LadeEinstellungen();

    // Module state.
    QString strFCMToken;  // current OAuth2 access token
    QDateTime dTokenStart;  // when it was obtained
    QDateTime dTokenEnd;  // when it is renewed
    const int intTokenTimeout = 50;  // minutes
    const int intFCMTTL = 900;  // seconds
    int intOsType = 0;  // device of the last lookup: 0 none, 1 Android, 2 iOS
    QString strTechnikerID;  // arguments of the last lookup
    QString strAPIString;
    QString strDeviceToken;  // the app's device token from the last lookup

    // Builds the data text and sends one or two messages by the technician's
    // route (FmTechnikerLib->intFirebaseMessageArt). `sConnectionString` is
    // not used. Failures are logged only. Blocks like the other senders: a
    // local event loop without user input runs until the messages have ended.
    void Sende_Daten_An_App(const QString& sConnectionString, const QString& sDatum, const QString& sUhrzeit,
                            const QString& sMeldArt, const QString& sMeldGrp, const QString& sMeldNr,
                            const QString& sMeldText, const QString& sVertragsNr, const QString& sAnlagenNr,
                            const QString& sObjekt, int iAnlagenArt);
    // The same messages, sent without blocking, one request at a time (the token
    // first when it is missing or due); `fertig` runs once when all have ended,
    // whatever their outcome. Log lines as in the blocking form.
    // `fertig` runs from the event loop, never inside this call.
    void Sende_Daten_An_App(const QString& sConnectionString, const QString& sDatum, const QString& sUhrzeit,
                            const QString& sMeldArt, const QString& sMeldGrp, const QString& sMeldNr,
                            const QString& sMeldText, const QString& sVertragsNr, const QString& sAnlagenNr,
                            const QString& sObjekt, int iAnlagenArt, std::function<void()> fertig);

    void Sende_An_Android_Token(const QString& sTopic, const QString& sDaten);
    void Sende_An_Android(const QString& sTopic, const QString& sDaten);
    void Sende_An_Ios(const QString& sTopic, const QString& sDaten, const QString& sTitel, const QString& sBody);
    void Sende_An_Ios_Token(const QString& sTopic, const QString& sDaten, const QString& sTitel, const QString& sBody);
    // Posts one message (compact JSON) to the push service, first fetching
    // the access token when it is missing or due.
    void Sende_An_Firebase(const QString& sTopic, const QByteArray& message);

    // Requests a new access token.
    void Set_FCMToken();
    // The signed assertion (compact RS256 JWT); empty when none could be made.
    QString Get_OAuthJWT(const QDateTime& issuedAt, const QDateTime& expiry) const;
    void Auswertung_TokenRequest(const QByteArray& text);

    // Looks up the app's device token and OS through the servicing API
    // (operation 17).
    void Lade_DeviceToken(const QString& sTechnikerID, const QString& sAPIString);
    void Refresh_DeviceToken();
    void Auswertung_DeviceTokenRequest(const QByteArray& text);

    void SchreibeFirebaseLog(const QString& text);
    bool SaveFirebaseLog();

    // The pieces of a message, for the app and for tests.
    static QString topic();  // lower-case web link + lower-case cloud user
    static QString datenText(const QString& sDatum, const QString& sUhrzeit, const QString& sMeldArt,
                             const QString& sMeldGrp, const QString& sMeldNr, const QString& sMeldText,
                             const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sObjekt,
                             int iAnlagenArt);

    // The clock of token times and expirations; empty restores the computer's.
    void setClock(Clock clock);
    QDateTime now() const;

private:
    // Logs its step and builds one message; nothing when there is none to send.
    using Nachricht = std::function<std::optional<QByteArray>()>;
    using Weiter = std::function<void()>;

    // Which messages go where: the technician's route, built in turn.
    QList<Nachricht> nachrichten(const QString& sDatum, const QString& sUhrzeit, const QString& sMeldArt,
                                 const QString& sMeldGrp, const QString& sMeldNr, const QString& sMeldText,
                                 const QString& sVertragsNr, const QString& sAnlagenNr, const QString& sObjekt,
                                 int iAnlagenArt);
    std::optional<QByteArray> nachrichtAndroidToken(const QString& sDaten);
    std::optional<QByteArray> nachrichtAndroid(const QString& sTopic, const QString& sDaten);
    std::optional<QByteArray> nachrichtIos(const QString& sTopic, const QString& sDaten, const QString& sTitel,
                                           const QString& sBody);
    std::optional<QByteArray> nachrichtIosToken(const QString& sDaten);

    // The sending steps, without blocking; each runs `weiter` once when it has
    // ended, at once when it has nothing to ask.
    void sendeNachrichten(QList<Nachricht> nachrichten, Weiter fertig);
    void sendeNachricht(const QByteArray& message, Weiter weiter);
    void holeFCMToken(Weiter weiter);
    // The blocking form of a step: a local event loop without user input
    // until it has ended.
    void warteAuf(const std::function<void(Weiter)>& schritt);
    void merkeAnfrage(platform::http::Call* call);

    bool einstellungVorhanden(const QString& value, const char* key);
    QUrl httpsAdresse(const QString& value, const char* key);  // empty when missing or not https
    bool gueltigesTopic(const QString& sTopic);
    QString maskiert(QString text) const;

    Clock m_clock;
    QList<QPointer<platform::http::Call>> m_anfragen;  // aborted with the module
};

extern TFrmFirebase_Lib* FrmFirebase_Lib;

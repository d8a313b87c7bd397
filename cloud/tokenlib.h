#pragma once

#include "platform/http.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

// Login to the tenant's cloud server and the HS256-signed compact tokens of
// the program (login, detector lists, nurse-call upload).
class TFmTokenLib : public QObject {
    Q_OBJECT
public:
    explicit TFmTokenLib(QObject* parent = nullptr);

    // Rights and values of the last evaluated login answer.
    bool boolPushJN = false;
    QString strUserHash;

    void SET_APILink(const QString& sApiLink);  // without a trailing "/"
    QString GET_APILink() const;

    // Clears the answer state and prepares a new token (header
    // {"alg":"HS256","typ":"JWT"}, empty claims, the signing key setting).
    void Init();
    // Sends the login request; the answer is evaluated before it returns.
    void Login(const QString& sBenutzer, const QString& sPasswort);

    bool Antwort_Da() const;
    bool ErrorJN() const;
    QString GET_ErrorMsg() const;
    // Whether the last Login got an answer from the server, readable or not;
    // false when the request failed or was not sent.
    bool GET_Beantwortet() const;
    // The failed request of the last Login, without the address; kind None
    // when the request was answered or not sent.
    const platform::http::Result& GET_Anfragefehler() const;
    bool GET_LoginStatus() const;
    QString GET_UserHash() const;

    // Signs the object as the claims; empty when no Init has run.
    QString GetJwtTokenFromJsonObject(const nlohmann::ordered_json& objJson);
    QString GenerateToken();
    void SET_Error();

    // White space around the answer (a closing line break) is no part of it.
    void WerteJWTokenAus(const QByteArray& answer);
    void WerteJSONAus(const QByteArray& json);
    static bool GetShowFiles(const QByteArray& json);
    static int GetEMA_1(const QByteArray& json);
    static int GetEMA_2(const QByteArray& json);

    // Compact HS256 token of the two JSON texts under the key.
    static QString signCompact(const QByteArray& headerJson, const QByteArray& claimsJson, const QByteArray& key);
    // Whether a compact token carries an HS256 header and a valid signature.
    static bool verifyCompact(const QByteArray& token, const QByteArray& key);

private:
    QString strAPILink;
    QByteArray FSecretText;
    nlohmann::ordered_json m_header;
    nlohmann::ordered_json m_claims;
    bool m_initialised = false;
    QByteArray strResult;
    bool boolLoginSuccess = false;
    bool boolError = false;
    bool boolAntwortDa = false;
    bool boolBeantwortet = false;
    platform::http::Result m_anfragefehler;
    QString strError;
};

extern TFmTokenLib* FmTokenLib;

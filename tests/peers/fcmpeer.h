#pragma once

#include "peers/httpspeer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// An RSA key pair of a test service account, made with the openssl command
// line once per process.
struct FcmTestKey {
    QByteArray privateKeyPem;  // PKCS#8
    QByteArray publicKeyPem;  // SubjectPublicKeyInfo

    bool isValid() const { return !privateKeyPem.isEmpty() && !publicKeyPem.isEmpty(); }

    static const FcmTestKey& primary();
    static const FcmTestKey& other();  // a second pair, whose signatures the peer refuses
};

// Whether `compact` is a JWS compact text whose RS256 signature verifies
// with the PEM public key.
bool verifyRs256(const QByteArray& compact, const QByteArray& publicKeyPem);

// The push service (HTTP v1 "messages:send") and its OAuth2 token endpoint
// (JWT-bearer grant), answered from an HttpsPeer handler. The token endpoint
// checks the assertion's RS256 signature with the public key and its claims;
// the send path accepts only access tokens it issued. Every request is kept.
class FcmPeer {
public:
    struct Config {
        QString tokenHost;  // host and path of the token endpoint
        QString tokenPath;
        QString sendHost;  // host of the push service
        QByteArray publicKeyPem;
        QString issuer;  // expected "iss", "aud" and "scope"
        QString audience;
        QString scope;
    };

    struct TokenRequest {
        bool accepted = false;
        QString refusal;  // why it was refused
        nlohmann::ordered_json header;
        nlohmann::ordered_json claims;
        QString accessToken;  // issued for it
    };

    struct Message {
        QString project;
        QByteArray authorization;
        bool accepted = false;
        QByteArray raw;
        nlohmann::ordered_json body;  // as sent, in document order
    };

    explicit FcmPeer(Config config);

    // The answer for a request to the token endpoint or the send path;
    // nullopt for any other request.
    std::optional<HttpsPeer::Response> handle(const HttpsPeer::Request& request);
    // Answers those and hands every other request to `next` (404 without one).
    HttpsPeer::Handler handler(HttpsPeer::Handler next = {});

    bool refuseTokens = false;  // answer every token request with invalid_grant
    QList<TokenRequest> tokenRequests;
    QList<Message> messages;
    QStringList issuedTokens;

    // The servicing API's answer to operation 17 with a device token.
    static HttpsPeer::Response deviceTokenAnswer(const QString& token, const QString& osType);

private:
    HttpsPeer::Response tokenAnswer(const HttpsPeer::Request& request);
    HttpsPeer::Response sendAnswer(const HttpsPeer::Request& request, const QString& project);

    Config m_config;
};

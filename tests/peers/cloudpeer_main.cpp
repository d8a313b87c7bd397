// The cloud test double as a program of its own, for trying Brelinka by hand:
//   cloudpeer --host api.tenant.brelinka.test --port 443 --key <signing key>
// It prints the CA file to trust ("TLS/ExtraCaFile") and answers the login
// (password "geheim" for every user), checks, status messages and events.
#include "peers/httpspeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageAuthenticationCode>
#include <QTextStream>

#include <nlohmann/json.hpp>

namespace {

QByteArray base64url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray signedToken(const QByteArray& claims, const QByteArray& key)
{
    const QByteArray signingInput = base64url(R"({"alg":"HS256","typ":"JWT"})") + '.' + base64url(claims);
    return signingInput + '.'
        + base64url(QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256));
}

QByteArray loginAnswer(const QString& token, const QByteArray& key, const QString& tid)
{
    const QByteArray claims = QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(),
                                                     QByteArray::Base64UrlEncoding);
    const auto json = nlohmann::json::parse(claims.toStdString(), nullptr, false);
    const bool good = json.is_object() && json.value("pass", "") == "geheim";
    nlohmann::ordered_json answer;
    answer["usrHash"] = "hash-" + json.value("user", std::string());
    answer["success"] = good ? 1 : 0;
    answer["useAppPriv"] = "1";
    answer["showFiles"] = "1";
    answer["tid"] = tid.toStdString();
    answer["priv"]["modul"] = {{"showFileStorage", true}, {"ema_1", 1}, {"ema_2", 0}};
    return signedToken(QByteArray::fromStdString(answer.dump()), key);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("host"), QStringLiteral("host name of the certificate"), QStringLiteral("name"),
                      QStringLiteral("api.tenant.brelinka.test")});
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("port on 127.0.0.1"), QStringLiteral("port"), QStringLiteral("443")});
    parser.addOption({QStringLiteral("key"), QStringLiteral("token signing key"), QStringLiteral("key")});
    parser.addOption(
        {QStringLiteral("tid"), QStringLiteral("technician number"), QStringLiteral("tid"), QStringLiteral("4711")});
    parser.process(app);

    const QByteArray key = parser.value(QStringLiteral("key")).toUtf8();
    const QString tid = parser.value(QStringLiteral("tid"));
    HttpsPeer peer({parser.value(QStringLiteral("host"))});
    if (!peer.listenOn(parser.value(QStringLiteral("port")).toUShort())) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    peer.setHandler([&](const HttpsPeer::Request& request) {
        QTextStream(stdout) << request.method << ' ' << request.path << ' '
                            << request.query.toString(QUrl::FullyDecoded).left(300) << Qt::endl;
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("login"))
            return HttpsPeer::Response::json(
                loginAnswer(request.query.queryItemValue(QStringLiteral("token")), key, tid));
        QString message = request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
        if (message.isEmpty())
            message = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        if (message.isEmpty())
            message = QString::fromUtf8(request.formParts.value(QStringLiteral("setData")));
        const auto json = nlohmann::json::parse(message.toStdString(), nullptr, false);
        const long long mid = json.is_object() ? json.value("MId", 0LL) : 0;
        const char* info = mid == 900 ? "Testobjekt Brelinka" : "OK";
        return HttpsPeer::Response::json(
            QByteArray::fromStdString(nlohmann::ordered_json{{"MId", mid}, {"infoStr", info}, {"code", 0}}.dump()));
    });
    QTextStream(stdout) << "CA " << peer.caFile() << Qt::endl << "listening on " << peer.port() << Qt::endl;
    return app.exec();
}

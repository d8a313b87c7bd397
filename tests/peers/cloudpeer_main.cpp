// The cloud test double as a program of its own, for trying Brelinka by hand:
//   cloudpeer --host api.tenant.brelinka.test --port 443 --key <signing key> [--punkte <file>]
// It prints the CA file to trust ("TLS/ExtraCaFile") and answers the login
// (password "geheim" for every user), checks, status messages and events;
// with --punkte it answers the point-list request "getAllSig" with the list
// of that JSON file (an array of entries, or a whole payload object), signed
// with the key, for every system number.
#include "peers/httpspeer.h"
#include "peers/punktelistepeer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <nlohmann/json.hpp>

namespace {

QByteArray loginAnswer(const QString& token, const QByteArray& key, const QString& tid)
{
    // A login token has dot-separated parts, and the claims are the second, index 1. They are
    // base64url, so '-' and '_' stand where plain base64 has '+' and '/'. Without the option Qt
    // would skip both characters and decode shifted bytes.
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
    // A braced list in which each element is a pair starting with a string becomes a JSON object,
    // not an array. The first operator[] creates "priv" on the way.
    answer["priv"]["modul"] = {{"showFileStorage", true}, {"ema_1", 1}, {"ema_2", 0}};
    return punktelistepeer::signedToken(QByteArray::fromStdString(answer.dump()), key);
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
    parser.addOption({QStringLiteral("punkte"), QStringLiteral("JSON file of the point list (getAllSig)"),
                      QStringLiteral("file")});
    parser.process(app);

    const QByteArray key = parser.value(QStringLiteral("key")).toUtf8();
    const QString tid = parser.value(QStringLiteral("tid"));
    HttpsPeer peer({parser.value(QStringLiteral("host"))});
    // toUShort() yields 0 for text that is no number from 0 to 65535, so "70000" reaches
    // listenOn() as 0.
    if (!peer.listenOn(parser.value(QStringLiteral("port")).toUShort())) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    // Stays empty without --punkte, and the handler then answers "getAllSig" with {"error":1}. The
    // file is read once, here, so a changed file needs a restart.
    std::optional<nlohmann::ordered_json> punkte;
    if (parser.isSet(QStringLiteral("punkte"))) {
        punkte = punktelistepeer::payloadAusDatei(parser.value(QStringLiteral("punkte")));
        if (!punkte) {
            QTextStream(stderr) << "no point list in " << parser.value(QStringLiteral("punkte")) << '\n';
            return 1;
        }
    }
    // The checks run from special to general: point list, login, then anything else as a message
    // carrying an "MId". The lambda holds key, tid and punkte by reference, which works because
    // these locals of main() outlive app.exec().
    peer.setHandler([&](const HttpsPeer::Request& request) {
        QTextStream(stdout) << request.method << ' ' << request.path << ' '
                            << request.query.toString(QUrl::FullyDecoded).left(300) << Qt::endl;
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("getAllSig")) {
            if (!punkte)
                return HttpsPeer::Response::json(punktelistepeer::signedToken(nlohmann::ordered_json{{"error", 1}}, key));
            return HttpsPeer::Response::json(punktelistepeer::signedToken(*punkte, key));
        }
        if (request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("login"))
            return HttpsPeer::Response::json(
                loginAnswer(request.query.queryItemValue(QStringLiteral("token")), key, tid));
        // The message may come in three places, and the first that is not empty wins: "getData" in
        // the query, "setData" in the query, "setData" in the form body. Full decoding turns
        // percent sequences back into characters before the JSON is parsed.
        QString message = request.query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
        if (message.isEmpty())
            message = request.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
        if (message.isEmpty())
            message = QString::fromUtf8(request.formParts.value(QStringLiteral("setData")));
        // With exceptions off, text that is no JSON gives a discarded value, for which is_object()
        // is false. Such a request still gets an answer: {"MId":0,"infoStr":"OK","code":0}.
        const auto json = nlohmann::json::parse(message.toStdString(), nullptr, false);
        const long long mid = json.is_object() ? json.value("MId", 0LL) : 0;
        // The "MId" is echoed so that the client can match the answer; {"MId":900} alone gets the
        // text "Testobjekt Brelinka", other numbers get "OK".
        const char* info = mid == 900 ? "Testobjekt Brelinka" : "OK";
        return HttpsPeer::Response::json(
            QByteArray::fromStdString(nlohmann::ordered_json{{"MId", mid}, {"infoStr", info}, {"code", 0}}.dump()));
    });
    // Printed after listening has succeeded and the handler is set, so a script can wait for these
    // lines before it starts the client.
    QTextStream(stdout) << "CA " << peer.caFile() << Qt::endl << "listening on " << peer.port() << Qt::endl;
    return app.exec();
}

// The cloud's answers to "getAllSig": the point list of an intrusion system
// as a compact token signed with the tenant's key, and the claims of the
// request's token. Shared by the HTTPS peer's tests and cloudpeer.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace punktelistepeer {

// One entry of the list; time_last_trigger empty means never tested.
struct Punkt {
    int bereich = 0;
    int punkt = 0;
    QString text;
    QString typ;
    QString zuletzt;
};

// {"success":1,"data":{"0":{...},"1":{...}}} with the entries' keys in the
// cloud's order, numbers as the cloud writes them (signal_nr and
// signal_group as strings).
nlohmann::ordered_json payload(const QList<Punkt>& punkte);
// The payload of a file: a JSON array of entries becomes the list, a JSON
// object is the payload as it stands. Nothing when the file cannot be read.
std::optional<nlohmann::ordered_json> payloadAusDatei(const QString& path);

QByteArray signedToken(const QByteArray& payloadJson, const QByteArray& key);
QByteArray signedToken(const nlohmann::ordered_json& payload, const QByteArray& key);

// The claims of a request's token, in their order, when it verifies under the key.
std::optional<nlohmann::ordered_json> requestClaims(const QString& token, const QByteArray& key);
// The claims' JSON text as signed, without checking the signature.
QByteArray claimsText(const QString& token);

}  // namespace punktelistepeer

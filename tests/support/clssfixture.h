/*
 * Supplies fixed JSON texts for two systems and builds event texts that can refer to points in
 * them. The systems share no ownership code, GUID, building or label, so data from one can't pass
 * for the other's. Timestamps and sender ids are constant, so equal arguments give equal event
 * texts.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// A CLSS system as the gateway describes it, and events of its stream.
namespace clssfixture {

// The .example domain is reserved, so this name belongs to no real host.
inline const QString kGateway = QStringLiteral("clss-gateway.example");

// Group 207 with a detector and a self-test device, and control group 9.
inline const QByteArray kAnlage = R"({
  "ownershipCode": "OWN-A", "systemGuid": "guid-rathaus",
  "buildings": [{
    "buildingId": 1, "name": "Rathaus",
    "nodes": [{"id": 2, "panelType": "ESSER", "nodeAddress": "002"}],
    "points": [
      {"panelType": "ESSER", "textAddress": "2.207.1", "deviceType": "Optical Smoke", "deviceTypeCode": 7,
       "zoneAddress": 207, "pointZoneAddress": 1, "deviceLabel": "Treppenhaus OG", "zoneLabel": "Rathaus OG",
       "serialNumber": "SN-1", "nodeNumber": 2},
      {"panelType": "ESSER", "textAddress": "2.207.2", "deviceType": "Heat Self-Test", "deviceTypeCode": 8,
       "zoneAddress": 207, "pointZoneAddress": 2, "deviceLabel": "Küche; \"Süd\"", "serialNumber": "SN-2"},
      {"panelType": "ESSER", "textAddress": "2.9", "deviceType": "Control", "deviceTypeCode": 1,
       "zoneAddress": 9, "pointZoneAddress": 4, "deviceLabel": "Relais", "zoneLabel": "Lüftung Keller"}
    ]
  }]
})";

// A second system: none of the first one's texts.
inline const QByteArray kAnlageSchule = R"({
  "ownershipCode": "OWN-B", "systemGuid": "guid-schule",
  "buildings": [{"buildingId": 5, "name": "Schule", "nodes": [],
    "points": [{"panelType": "NOTIFIER", "textAddress": "1.1", "deviceType": "Ion", "deviceTypeCode": 3,
                "zoneAddress": 1, "pointZoneAddress": 1, "deviceLabel": "Aula"}]}]
})";

// One event text of the stream; an empty `eventId` leaves the property out.
inline QString ereignis(const QString& code, const QString& gruppe, const QString& melder, const QString& eventId,
                        const QString& label = QStringLiteral("Detection point   "))
{
    // Each property becomes its own Key/Value object, and numbers travel as strings too: melder
    // "1" gives {"Key":"pointZoneAddress","Value":"1"}.
    const auto eigenschaft = [](const QString& key, const QString& value) {
        return QJsonObject{{QStringLiteral("Key"), key}, {QStringLiteral("Value"), value}};
    };
    // Node "002" is the one in kAnlage, so gruppe "207" with melder "1" names its point 2.207.1.
    // The label goes in untrimmed, including the default's trailing blanks.
    QJsonArray body{eigenschaft(QStringLiteral("nodeAddress"), QStringLiteral("002")),
                    eigenschaft(QStringLiteral("pointLabelPayload"), label),
                    eigenschaft(QStringLiteral("pointZoneAddress"), melder),
                    eigenschaft(QStringLiteral("eventZone"), gruppe),
                    eigenschaft(QStringLiteral("eventCode"), code),
                    eigenschaft(QStringLiteral("PanelTimeStamp"), QStringLiteral("2026-04-01T06:00:00Z"))};
    // With an id the array has seven entries and EventID comes last; without one it has six.
    if (!eventId.isEmpty())
        body.append(eigenschaft(QStringLiteral("EventID"), eventId));
    // QJsonObject sorts its keys, so BodyProperties comes first in the text whatever the order
    // here, while the array inside keeps its order.
    const QJsonObject event{{QStringLiteral("CreatedTime"), QStringLiteral("2026-04-01T06:00:00.000+00:00")},
                            {QStringLiteral("ReTransmittorId"), QStringLiteral("rt-1")},
                            {QStringLiteral("CreatorTypeId"), QStringLiteral("glss-gateway")},
                            {QStringLiteral("MessageType"), QStringLiteral("Event")},
                            {QStringLiteral("SourceTransmitterId"), QStringLiteral("st-1")},
                            {QStringLiteral("BodyProperties"), body}};
    // Compact output puts the whole event on a single line.
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

}  // namespace clssfixture

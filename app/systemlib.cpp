/*
 * Fills the panel catalogue from a constant table, derives the numeric panel code, and holds the
 * start values, MQTT settings and internet check of the shared system object. The position of an
 * entry in kKatalog is the manufacturer index used throughout: the Fuelle methods pass it to
 * fuelle, and SetzeBMZ builds the panel code from it. RecordReset has to run before the Fuelle
 * methods, which write only the rows they need. CheckInternet stands apart: it tries a TCP
 * connection in a local event loop and leaves its result in intConnectJN.
 */
#include "app/systemlib.h"

#include "app/operatorsettings.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/errors.h"

#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <type_traits>

// Null until the start-up code has built the object, and null again before the object is released.
TFmSystemLib* FmSystemLib = nullptr;

namespace {

// The panel catalogue: manufacturers in index order with their panel types
// in row order. The position of a type is its panel-type index.
struct KatalogHersteller {
    const char* bez;
    // Filled from the front without gaps, because typAnzahl stops at the first null.
    std::array<const char*, 5> typen;  // unused entries are null
    bool druckerTyp2;  // has a printer-2 variant (panel type 5)
};

constexpr int kHerstellerAnzahl = 9;
// One past the highest index that typen can hold (0 to 4), so it cannot collide with a listed
// type.
constexpr int kTypDrucker2 = 5;

// Reordering entries changes the panel codes and breaks the fixed numbers in the Fuelle methods;
// new manufacturers go at the end.
constexpr std::array<KatalogHersteller, kHerstellerAnzahl> kKatalog = {{
    {"ESSER", {"IQ8C/M", "8000C/M", "FlexES", "8007", "8008"}, true},
    {"Detectomat", {"Detect 3004", "Detect 3004+", "Detect 3500 ESPA", "Detect 3500 GLT"}, false},
    {"Notifier", {"NF 300 bis 5000"}, false},
    {"NSC", {"F2 Firmeware bis 13.99", "F2 Firmeware ab 14", "F1"}, false},
    {"Hekatron", {"Integral über USI4", "Integral über Wandler"}, false},
    {"Morley", {"DXc"}, false},
    {"Zettler", {"expert"}, false},
    {"Honeywell", {"CLSS"}, false},
    {"IFAM X", {"IFamX"}, false},
}};

constexpr int typAnzahl(const KatalogHersteller& hersteller)
{
    int n = 0;
    // The size test comes first: ESSER uses all five entries and has no null to stop at.
    while (n < int(hersteller.typen.size()) && hersteller.typen[std::size_t(n)] != nullptr)
        ++n;
    return n;
}

// Whether the pair (manufacturer, type) has a panel code.
constexpr bool hatPanelCode(int hersteller, int typ)
{
    // Rejects bad indexes before the array access, since callers may pass -1 for "nothing
    // selected".
    if (hersteller < 0 || hersteller >= kHerstellerAnzahl || typ < 0)
        return false;
    const auto& eintrag = kKatalog[std::size_t(hersteller)];
    // With ESSER (0), types 0 to 5 pass. With Detectomat (1), types 0 to 3 pass and 5 fails, as it
    // has no second printer variant.
    return typ < typAnzahl(eintrag) || (typ == kTypDrucker2 && eintrag.druckerTyp2);
}

template <typename Row>
void leereZeile(Row& row)
{
    row.intAnlagenIndex = -1;
    row.strAnlagenDSN.clear();
    row.strAnlagenBez.clear();
    row.intTypIndex = -1;
    row.strTypBez.clear();
    // The Honeywell row has no font or serial fields; if constexpr drops this block for it, where
    // a plain if would not compile. The values match the defaults in the struct.
    if constexpr (std::is_same_v<Row, TRecAnlagenTyp>) {
        row.intSchriftArt = -1;
        row.strSchriftArt.clear();
        row.intSeriellTyp = -1;
        row.strSeriellTyp.clear();
        row.baudrate = 9600;
        row.strPar = QStringLiteral("n");
        row.strStopBit = QStringLiteral("1");
        row.Datenbits = 8;
    }
}

// Fills the manufacturer row and the rows of its panel-type table.
template <typename Table>
void fuelle(TRecAnlagen& anlagen, Table& tabelle, int hersteller)
{
    using Row = typename Table::value_type;
    const auto& eintrag = kKatalog[std::size_t(hersteller)];
    auto& anlage = anlagen[std::size_t(hersteller)];
    anlage.intAnlagenIndex = hersteller;
    // Each call draws a new key. The type rows below copy it, which ties them to their
    // manufacturer.
    anlage.strAlangenDSN = TFmSystemLib::HoleKey();
    anlage.strAnlagenBez = QString::fromUtf8(eintrag.bez);

    // Rows beyond the type count are left untouched, so they are empty only if they were before.
    for (int typ = 0; typ < typAnzahl(eintrag); ++typ) {
        Row& row = tabelle[std::size_t(typ)];
        row.intAnlagenIndex = hersteller;
        row.strAnlagenDSN = anlage.strAlangenDSN;
        row.strAnlagenBez = anlage.strAnlagenBez;
        row.intTypIndex = typ;
        row.strTypBez = QString::fromUtf8(eintrag.typen[std::size_t(typ)]);
        if constexpr (std::is_same_v<Row, TRecAnlagenTyp>) {
            row.intSchriftArt = 1;
            row.strSchriftArt = QStringLiteral("Terminal");
        }
        // Wider than the font test above: the IfamX row has serial fields but no font fields.
        if constexpr (!std::is_same_v<Row, TRecHoneywellTyp>) {
            row.intSeriellTyp = 1;
            row.strSeriellTyp = QStringLiteral("RS232");
            row.baudrate = 9600;
            row.strPar = QStringLiteral("n");
            row.strStopBit = QStringLiteral("1");
            row.Datenbits = 8;
        }
    }
}

void legeOrdnerAn(const QString& name)
{
    const QDir base(platform::baseFolder());
    const QString folder = base.filePath(name);
    // mkpath also creates missing parent folders and succeeds when the folder already exists, so
    // repeated starts pass.
    if (!QDir().mkpath(folder))
        throw platform::Error(
            QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(folder)));
}

// Splits the internet-check setting "host", "host:port" or "[v6-address]:port";
// false when it names no host or a port that is not one.
bool zielDerPruefung(const QString& setting, QString& host, quint16& port)
{
    QString text = setting.trimmed();
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const int ende = text.indexOf(QLatin1Char(']'));
        if (ende < 0)
            return false;
        const QString rest = text.mid(ende + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return false;
        // For "[abc]:81", ende is 4, host becomes "abc" and portText "81". Without a port, rest is
        // empty and so is portText.
        portText = rest.mid(1);
        host = text.mid(1, ende - 1);
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon separates host and port; several colons without brackets are taken as
        // a bare IPv6 address below.
        const int trenner = text.indexOf(QLatin1Char(':'));
        host = text.left(trenner).trimmed();
        portText = text.mid(trenner + 1).trimmed();
    } else {
        host = text;  // a name, or a bare IPv6 address
    }
    // The second test catches "host:", whose empty port text then fails the conversion. With no
    // port given, port keeps the caller's value.
    if (!portText.isEmpty() || text.endsWith(QLatin1Char(':'))) {
        bool ok = false;
        const uint wert = portText.toUInt(&ok);
        if (!ok || wert == 0 || wert > 65535)
            return false;
        port = quint16(wert);
    }
    return !host.isEmpty();
}

}  // namespace

// The socket is a child of this object, so Qt deletes it along with it.
TFmSystemLib::TFmSystemLib(QObject* parent) : QObject(parent), WSocket1(new QTcpSocket(this)) { }

TFmSystemLib::~TFmSystemLib() = default;

void TFmSystemLib::RecordReset()
{
    for (auto& anlage : recAnlagen) {
        anlage.intAnlagenIndex = -1;
        anlage.strAlangenDSN.clear();
        anlage.strAnlagenBez.clear();
    }
    for (auto* tabelle : {&RecEsser, &recDetectomat, &RecNotifier, &recNSC, &recHekatron, &recMorley, &RecZettler})
        for (auto& row : *tabelle)
            leereZeile(row);
    for (auto& row : RecHoneywell)
        leereZeile(row);
}

void TFmSystemLib::FuelleESSER() { fuelle(recAnlagen, RecEsser, 0); }
void TFmSystemLib::FuelleDetectomat() { fuelle(recAnlagen, recDetectomat, 1); }
void TFmSystemLib::FuelleNotifier() { fuelle(recAnlagen, RecNotifier, 2); }
void TFmSystemLib::FuelleNSC() { fuelle(recAnlagen, recNSC, 3); }
void TFmSystemLib::FuelleHekatron() { fuelle(recAnlagen, recHekatron, 4); }
void TFmSystemLib::FuelleMorley() { fuelle(recAnlagen, recMorley, 5); }
void TFmSystemLib::FuelleZettler() { fuelle(recAnlagen, RecZettler, 6); }
void TFmSystemLib::FuelleHoneywell() { fuelle(recAnlagen, RecHoneywell, 7); }
void TFmSystemLib::FuelleIfamX() { fuelle(recAnlagen, recIfamX, 8); }

void TFmSystemLib::Init()
{
    sLastABMA.clear();
    sLastPBMA.clear();
    iMussInName = 0;
    iDatenUpload = 0;
    iEMA_Typ = 0;
    strAppVersion = QStringLiteral("3.30");
    // legeOrdnerAn throws platform::Error on failure; the fields above are already set by then.
    legeOrdnerAn(QStringLiteral("Rohdaten"));
    legeOrdnerAn(QStringLiteral("CloudDateien"));
}

void TFmSystemLib::MQTT_Init()
{
    strMQTT_Host = OperatorSettings::value(QString::fromLatin1(OperatorSettings::kMqttHost)).toString();
    strMQTT_User = OperatorSettings::value(QString::fromLatin1(OperatorSettings::kMqttUser)).toString();
    strMQTT_Password = OperatorSettings::secret(QString::fromLatin1(OperatorSettings::kMqttPassword));
    intMQTT_Port = 8883;
    // bounded(100000) yields 0 to 99999. The number is drawn anew on each call, so another call
    // changes the client id.
    strMQTT_ClientID = QStringLiteral("client") + QString::number(QRandomGenerator::global()->bounded(100000));
    // Link and user are joined without a separator, and both must be set before this call.
    strMQTT_Publish = strMQTT_Link.toLower() + strUser.toLower();
}

void TFmSystemLib::SetzeBMZ(int intBMZIndex, int intAnlagenIndex, int intTypDrucker)
{
    // Stays -1 when the pair has no code. Otherwise the tens hold manufacturer + 1 and the units
    // the type: NSC (3) with type 1 gives 41, ESSER (0) with printer type 2 gives 15, whatever
    // intAnlagenIndex says.
    intGewBMZIndex = -1;
    const int typ = intTypDrucker == 2 ? kTypDrucker2 : intAnlagenIndex;
    if (hatPanelCode(intBMZIndex, typ))
        intGewBMZIndex = (intBMZIndex + 1) * 10 + typ;
}

QString TFmSystemLib::HoleKey() { return TFmToolsLib::HoleGuid(); }

QString TFmSystemLib::HoleGuidKey() { return TFmToolsLib::HoleGuid(); }

void TFmSystemLib::CheckInternet()
{
    // Starts as "not connected", so an unusable setting or a timeout needs no further assignment.
    intConnectJN = 0;
    WSocket1->abort();

    QString host;
    quint16 port = 80;
    if (!zielDerPruefung(OperatorSettings::value(QString::fromLatin1(OperatorSettings::kInternetCheckHost)).toString(),
                         host, port))
        return;

    QEventLoop loop;
    QTimer grenze;
    grenze.setSingleShot(true);
    connect(&grenze, &QTimer::timeout, &loop, &QEventLoop::quit);
    // loop is the context object of these connections: they end with it on return, so no handler
    // can later touch the dead local, and repeated checks do not pile up handlers.
    connect(WSocket1, &QTcpSocket::connected, &loop, [this, &loop] {
        intConnectJN = 1;
        WSocket1->close();
        loop.quit();
    });
    connect(WSocket1, &QTcpSocket::errorOccurred, &loop, [this, &loop] {
        intConnectJN = 0;
        loop.quit();
    });

    WSocket1->connectToHost(host, port);
    // An attempt that fails at once has already called quit, which has no effect before exec;
    // entering the loop then would wait out the whole time limit.
    if (WSocket1->state() != QAbstractSocket::UnconnectedState) {
        grenze.start(qMax(0, internetCheckTimeoutMs));
        // User input is held back, but timers and other events are still delivered, so other code
        // can run during the wait.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // Ends an attempt that timed out, or a close still in progress, so the socket is idle for the
    // next check.
    if (WSocket1->state() != QAbstractSocket::UnconnectedState)
        WSocket1->abort();
}

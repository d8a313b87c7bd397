/*
 * Runs a maintenance on the gateway's WebSocket stream and turns its messages into stored and
 * reported detector events. A start reads the settings, builds the address and connects; once
 * connected, the subscription for the system's GUID is sent. Each text then goes through
 * WerteTextAus and ClssEvents::leseText, and an event goes on to werteEreignisAus, which rates it
 * against the shared model and hands accepted ones to the base class. m_laeuft ties it together:
 * while it is true a lost connection is retried after a pause, and once it is false late signals
 * are ignored.
 */
#include "netpanels/clsswartung.h"

#include "cloud/cloudapi.h"
#include "netpanels/clsssetting.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "workflow/emalog.h"
#include "workflow/rohdaten.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSslError>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWebSocket>

TFrmCLSS_Wartung* FrmCLSS_Wartung = nullptr;

namespace {

void emaLog(const QString& line)
{
    if (FrmEMA_Log)
        FrmEMA_Log->AddEntry(line);
}

QString uhrzeit() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// Where the stream is: host and path, never a query or a user part.
QString adresseOhneZugang(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

TFrmCLSS_Wartung::TFrmCLSS_Wartung(QWidget* parent)
    : LinkWartungFenster({QStringLiteral("Honeywell CLSS Wartung"), QStringLiteral("Rohdaten Log"),
                          MaintenanceRecord::kClss, 4, QStringLiteral(" Honeywell CLSS Wartung starten"), &emaLog},
                         parent)
{
    // The base class owns these already; the dxBar names are second pointers to the same objects.
    // Only the simulation action is added here, hidden until F8 shows it.
    dxBarButton1 = startAktion;
    dxBarButton2 = endeAktion;
    dxBarButton3 = druckAktion;
    dxBarSubItem1 = logMenue;
    dxBarButton4 = logAktionen[0];
    dxBarButton5 = logAktionen[1];
    dxBarButton6 = logAktionen[2];
    dxBarButton7 = logAktionen[3];
    dxBarButton8 = toolBar->addAction(QStringLiteral("Datensatz Simulation"));
    dxBarButton8->setVisible(false);
    cxGrid2 = cxGrid;
    connect(dxBarButton1, &QAction::triggered, this, &TFrmCLSS_Wartung::dxBarButton1Click);
    connect(dxBarButton2, &QAction::triggered, this, &TFrmCLSS_Wartung::dxBarButton2Click);
    connect(dxBarButton8, &QAction::triggered, this, &TFrmCLSS_Wartung::dxBarButton8Click);

    WSClient = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(WSClient, &QWebSocket::connected, this, &TFrmCLSS_Wartung::WSClientConnected);
    connect(WSClient, &QWebSocket::disconnected, this, &TFrmCLSS_Wartung::WSClientDisconnected);
    connect(WSClient, &QWebSocket::textMessageReceived, this, &TFrmCLSS_Wartung::WerteTextAus);
    connect(WSClient, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
        schreibeLog(QStringLiteral("Binärdaten vom Gateway (%1 Bytes), nicht ausgewertet").arg(data.size()));
    });
    connect(WSClient, &QWebSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // The connection is refused; the errors say why.
        for (const QSslError& error : errors)
            schreibeLog(QStringLiteral("TLS Fehler: ") + error.errorString());
    });
    // The socket may not have reached its final state when this signal comes, so the check waits
    // for the next pass of the event loop. One loss can reach planeNeuenVersuch both from here and
    // from WSClientDisconnected; its isActive test lets only the first call count.
    connect(WSClient, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                schreibeLog(QStringLiteral("Socket Fehler ") + WSClient->errorString());
                // A try that never got connected has no disconnect to follow.
                QTimer::singleShot(0, this, [this] {
                    if (m_laeuft && WSClient->state() == QAbstractSocket::UnconnectedState)
                        planeNeuenVersuch();
                });
            });

    m_neuerVersuch = new QTimer(this);
    m_neuerVersuch->setSingleShot(true);
    connect(m_neuerVersuch, &QTimer::timeout, this, &TFrmCLSS_Wartung::verbinde);
}

TFrmCLSS_Wartung::~TFrmCLSS_Wartung()
{
    m_laeuft = false;
    // The signals are cut before the abort, because abort can emit disconnected and the slot would
    // then write into a window that is being destroyed.
    WSClient->disconnect(this);
    WSClient->abort();
    if (FrmCLSS_Wartung == this)
        FrmCLSS_Wartung = nullptr;
}

// Can still be null when neither pointer is set; dxBarButton1Click then leaves the address empty
// and verbinde reports it.
TFrmCLSS_Setting* TFrmCLSS_Wartung::settings() const { return setting ? setting : FrmCLSS_Setting; }

ClssLib::TClssAnlage& TFrmCLSS_Wartung::model() const { return anlage ? *anlage : ClssLib::CLSSAnlage; }

bool TFrmCLSS_Wartung::verbunden() const { return WSClient->state() == QAbstractSocket::ConnectedState; }

void TFrmCLSS_Wartung::memo(const QString& line) { cxMemo1->appendPlainText(line); }

void TFrmCLSS_Wartung::schreibeLog(const QString& text)
{
    memo(text);
    emaLog(text);
}

// --- the maintenance ---

void TFrmCLSS_Wartung::NeueWartung(const QString& sProjektVertragNr, const QString& sPojektAnlagenNr,
                                   const QString& sProjektBez, const QString& sHersteller, const QString& sAnlagenTyp,
                                   int iHersteller, int iAnlagenTyp, int iDruckerTyp)
{
    if (!legeWartungAn(sProjektVertragNr, sPojektAnlagenNr, sProjektBez, sHersteller, sAnlagenTyp, iHersteller,
                       iAnlagenTyp, iDruckerTyp))
        return;
    m_ausgewertet = 0;
    dxBarButton8->setVisible(false);
    // QWebSocket opens asynchronously, so starting before the modal loop loses nothing: the
    // connected, error and message signals arrive while execModal runs.
    dxBarButton1Click();
    platform::execModal(*this);
}

void TFrmCLSS_Wartung::dxBarButton1Click()
{
    starteWartung();
    m_laeuft = true;
    m_wartezeitMs = ersteWartezeitMs;
    m_url.clear();
    if (TFrmCLSS_Setting* s = settings()) {
        try {
            // Read anew at each start, so settings changed in between take effect. When the read
            // fails, the host has already been set to the default, and the start goes on with
            // that.
            s->CheckEintrag();
        } catch (const platform::Error& e) {
            schreibeLog(QStringLiteral("Die CLSS Einstellungen konnten nicht gelesen werden: ") + e.message());
        }
        m_url = s->GetChannelKey();
    }
    verbinde();
}

void TFrmCLSS_Wartung::dxBarButton2Click() { beendeWartung(); }

void TFrmCLSS_Wartung::trenne()
{
    // Cleared before the close, as the disconnected signal would otherwise plan a reconnect.
    // Stopping the timer ends a pause that is already running, and the state test also catches a
    // connection still being set up.
    m_laeuft = false;
    m_neuerVersuch->stop();
    if (WSClient->state() != QAbstractSocket::UnconnectedState)
        WSClient->close();
}

// --- the stream ---

void TFrmCLSS_Wartung::verbinde()
{
    if (!m_laeuft)
        return;
    const QUrl url(m_url);
    memo(QStringLiteral("URL ") + adresseOhneZugang(url));
    if (!url.isValid() || url.scheme() != QLatin1String("wss") || url.host().isEmpty()) {
        schreibeLog(QStringLiteral("Keine gültige wss Adresse des Gateways, prüfen Sie die CLSS Einstellungen"));
        m_status->setText(QStringLiteral("Keine gültige Gateway-Adresse"));
        return;
    }
    // TLS settings and proxy apply to the connection opened next, so they are set before open, and
    // again for each try.
    WSClient->setSslConfiguration(platform::http::sslConfiguration());
    WSClient->setProxy(platform::http::proxy());
    WSClient->open(url);
}

void TFrmCLSS_Wartung::WSClientConnected()
{
    // The handshake may finish after the maintenance has ended; without this test the stream would
    // be subscribed with nothing left to take its events.
    if (!m_laeuft) {
        WSClient->close();
        return;
    }
    m_wartezeitMs = ersteWartezeitMs;
    m_status->clear();
    schreibeLog(QStringLiteral("Socket Verbunden ") + adresseOhneZugang(WSClient->requestUrl()));
    // Each reconnect opens a new WebSocket session, so the subscription is sent after every
    // connect, not just the first.
    const QString abo = ClssEvents::abonnement(model().systemGuid);
    memo(abo);
    WSClient->sendTextMessage(abo);
}

void TFrmCLSS_Wartung::WSClientDisconnected()
{
    // The reason from the gateway's close frame comes first; the socket's own error text fills in
    // when there is none. UnknownSocketError is also the value before any error has occurred, so
    // it adds no text.
    QString grund = WSClient->closeReason();
    if (grund.isEmpty() && WSClient->error() != QAbstractSocket::UnknownSocketError)
        grund = WSClient->errorString();
    schreibeLog(QStringLiteral("Socket GETRENNT ") + grund);
    if (m_laeuft)
        planeNeuenVersuch();
}

void TFrmCLSS_Wartung::planeNeuenVersuch()
{
    // An active timer means this loss is already planned; going on would restart the wait and
    // double the pause twice for one loss.
    if (m_neuerVersuch->isActive())
        return;
    // Waits the current pause and doubles the next one: with the default limits 1, 2, 4, 8, 16, 32
    // and then 60 s, as 64 is cut to the maximum. A successful connect resets it. The text has a
    // decimal only when needed: 1500 ms reads 1.5, 2000 ms reads 2.
    const int pause = m_wartezeitMs;
    m_wartezeitMs = qMin(m_wartezeitMs * 2, laengsteWartezeitMs);
    const QString text = QStringLiteral("Verbindung zum Gateway getrennt, neuer Versuch in %1 s")
                             .arg(QString::number(pause / 1000.0, 'f', pause % 1000 ? 1 : 0));
    m_status->setText(text);
    schreibeLog(text);
    m_neuerVersuch->start(pause);
}

void TFrmCLSS_Wartung::WerteTextAus(const QString& text)
{
    // After the end nothing the gateway sends belongs to a maintenance.
    if (!m_laeuft)
        return;
    const ClssEvents::GelesenerText gelesen = ClssEvents::leseText(text);
    switch (gelesen.art) {
    case ClssEvents::TextArt::Lebenszeichen:
        memo(uhrzeit() + QStringLiteral("--> ping (Lebenzeichen) empfangen"));
        return;
    case ClssEvents::TextArt::Unbekannt:
        memo(uhrzeit() + QStringLiteral("--> Daten empfangen, auswerten"));
        schreibeLog(QStringLiteral("Unbekannte Daten vom Gateway, nicht ausgewertet: ")
                    + gelesen.hinweise.join(QStringLiteral("; ")));
        if (FmRohdaten)
            FmRohdaten->SchreibeRohdatenTrace(text);
        return;
    case ClssEvents::TextArt::Ereignis:
        memo(uhrzeit() + QStringLiteral("--> Daten empfangen, auswerten"));
        werteEreignisAus(text, gelesen, true);
        return;
    }
}

void TFrmCLSS_Wartung::werteEreignisAus(const QString& text, const ClssEvents::GelesenerText& gelesen,
                                        bool speichern)
{
    if (FmRohdaten) {
        FmRohdaten->SchreibeRohdatenTrace(text);
        FmRohdaten->SchreibeRohdatenTrace(QString(60, QLatin1Char('-')));
    }
    ++m_ausgewertet;
    memo(QString::number(m_ausgewertet) + QStringLiteral(" ========>"));
    memo(text);
    memo(QString::number(m_ausgewertet) + QStringLiteral(" <========"));
    memo(QString());
    for (const QString& hinweis : gelesen.hinweise)
        schreibeLog(QStringLiteral("Gateway Ereignis: ") + hinweis);

    ClssLib::TClssAnlage& a = model();
    // The shared model takes the event before it is rated, so a rejected or simulated one replaces
    // the previous record there too.
    a.RecEventDatenSatz = gelesen.satz;
    const ClssEvents::Bewertung b = ClssEvents::bewerte(gelesen.satz, a);
    for (const QString& line : b.memo)
        memo(line);
    if (b.ergebnis != ClssEvents::Ergebnis::Annehmen)
        return;

    if (!speichern) {
        memo(QStringLiteral("Simulation: %1, Gruppe %2, Melder %3, %4 (nicht gespeichert, nicht gesendet)")
                 .arg(b.ereignisText, b.gruppenText, b.melderText, b.melderName));
        return;
    }
    // The gateway repeats its events after a reconnect; the id tells them apart.
    const QString schluessel = b.eventId.trimmed();
    // An empty id cannot tell events apart, so it skips the lookup; otherwise events without an id
    // could be taken for repeats of each other.
    if (!schluessel.isEmpty() && gespeichert(schluessel)) {
        schreibeLog(QStringLiteral("Ereignis ") + schluessel + QStringLiteral(" ist in dieser Wartung schon gespeichert"));
        return;
    }
    // One reading of the clock serves both date and time, so an event at midnight cannot get the
    // old date with the new time. It is the time of evaluation, not a time taken from the event.
    const QDateTime jetzt = now();
    const QString datum = jetzt.toString(QStringLiteral("dd.MM.yyyy"));
    const QString zeit = jetzt.toString(QStringLiteral("HH:mm:ss"));
    a.RecEventDatenSatz.stCloud_Datum = datum;
    a.RecEventDatenSatz.stCloud_Uhrzeit = zeit;
    a.RecEventDatenSatz.stCloud_Ereignis = b.ereignisText;
    a.RecEventDatenSatz.stCloud_Meldertext = b.melderName;
    a.RecEventDatenSatz.idCloud_Gruppe = b.gruppe;
    a.RecEventDatenSatz.idCloud_Melder = b.melder;
    a.RecEventDatenSatz.itCloud_SelbstTestJN = b.selbstTest ? 1 : 0;

    // Fetched after the duplicate test, so a dropped repeat uses up no number; 0 is used when
    // there is no FmCloudAPI.
    const int mid = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;
    const QString beschreibung = QStringLiteral("Gruppe %1 Melder %2 %3, Mi. ID %4")
                                     .arg(b.gruppenText, b.melderText, b.melderName.trimmed())
                                     .arg(mid);
    meldeEreignis({datum, zeit, b.ereignisText, b.melderText, b.gruppenText, b.melderName, mid}, schluessel,
                  beschreibung);
    // Carries the same seven values in the same order as the record given to meldeEreignis.
    emaLog(datum + QLatin1Char(',') + zeit + QLatin1Char(',') + b.ereignisText + QLatin1Char(',') + b.melderText
           + QLatin1Char(',') + b.gruppenText + QLatin1Char(',') + b.melderName + QLatin1Char(',')
           + QString::number(mid));
}

// --- the simulation and the keys ---

QString TFrmCLSS_Wartung::beispielEreignis()
{
    // Every value is a string, numbers included. The event is returned as JSON text and not as a
    // finished record, so the simulation also exercises leseText.
    const auto eigenschaft = [](const char* key, const char* value) {
        return QJsonObject{{QStringLiteral("Key"), QLatin1String(key)}, {QStringLiteral("Value"), QLatin1String(value)}};
    };
    const QJsonArray body{
        eigenschaft("schemaVersion", "0"),
        eigenschaft("nodeAddress", "002"),
        eigenschaft("pointLabelPayload", "Detection point   "),
        eigenschaft("nodeType", "0"),
        eigenschaft("pointAddress", "0"),
        eigenschaft("pointZoneAddress", "1"),
        eigenschaft("deviceZoneType", "2"),
        eigenschaft("pointType", "0"),
        eigenschaft("eventZone", "207"),
        eigenschaft("eventCode", "16"),
        eigenschaft("eventTroubleStatus", "0"),
        eigenschaft("EventID", "5b0f2d8e-4c1a-4e7b-9d3f-2a6c8e1b7f40"),
        eigenschaft("PanelTimeStamp", "2025-05-14T07:39:00Z"),
        eigenschaft("eventStatus", "0"),
    };
    const QJsonObject event{
        {QStringLiteral("CreatedTime"), QStringLiteral("2025-05-14T05:41:16.422+00:00")},
        {QStringLiteral("ReTransmittorId"), QStringLiteral("0d6a3c1e-7f24-4b8a-a5e9-3c2b1d4f6e70")},
        {QStringLiteral("CreatorTypeId"), QStringLiteral("glss-gateway")},
        {QStringLiteral("MessageType"), QStringLiteral("Event")},
        {QStringLiteral("SourceTransmitterId"), QStringLiteral("9e4b7a2c-1d3f-4c6e-8b5a-7f0e2d9c1a36")},
        {QStringLiteral("BodyProperties"), body},
    };
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

void TFrmCLSS_Wartung::dxBarButton8Click()
{
    // A made-up event is rated as a real one would be, but never stored or sent.
    const QString text = beispielEreignis();
    memo(uhrzeit() + QStringLiteral("--> Datensatz Simulation"));
    // Bypasses WerteTextAus and with it the m_laeuft test, so the simulation works without a
    // running stream.
    werteEreignisAus(text, ClssEvents::leseText(text), false);
}

bool TFrmCLSS_Wartung::FormKeyDown(int key)
{
    switch (key) {
    // NeueWartung hides the command again, so F8 is needed in each new maintenance.
    case Qt::Key_F8: dxBarButton8->setVisible(!dxBarButton8->isVisible()); return true;
    case Qt::Key_F9: cxMemo1->setVisible(!cxMemo1->isVisible()); return true;
    default: return false;
    }
}

void TFrmCLSS_Wartung::keyPressEvent(QKeyEvent* event)
{
    // A key with a modifier, or one FormKeyDown does not know, goes on to QDialog, which among
    // others handles Esc.
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

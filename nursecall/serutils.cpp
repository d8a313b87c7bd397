/*
 * Sends requests to the nurse-call panel over the serial port and passes its telegrams on.
 * Anfordern makes a request current or queues it; nothing is sent until the panel polls. The
 * framer turns received bytes into callbacks: a poll draws the bid, the ACK to the bid draws the
 * telegram, and the ACK to the telegram brings up the next request. m_stand holds that position,
 * and a one-second timer repeats or gives up unanswered steps. A full configuration read runs on
 * top as two list requests in sequence. The port settings are kept in a small JSON file.
 */
#include "nursecall/serutils.h"

#include "nursecall/zarnutils.h"

#include "app/schnittstellenlib.h"
#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/logwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

TFrmCuravox_Serutils* FrmCuravox_Serutils = nullptr;

namespace {

// 65536 bytes; LoadComDataFromJSON refuses a larger file before reading it.
constexpr qint64 kMaxComDatei = 64 * 1024;

// The cast to uchar keeps characters from 0x80 up from turning negative where char is signed. Line
// feed gives "0x0A": padded to two digits, with only the digits in upper case.
QString hex(char c) { return QStringLiteral("0x") + QString::number(uchar(c), 16).rightJustified(2, u'0').toUpper(); }

QString logForm(const QByteArray& bytes) { return TFrmCuravox_Zarn_Utils::StrConvert(platform::fromAnsi(bytes)); }

// The bid sent in reply to a poll: '1' ENQ '2' ENQ, with no check character.
QByteArray gebot()
{
    QByteArray b("1");
    b += espa::ENQ;
    b += '2';
    b += espa::ENQ;
    return b;
}

}  // namespace

// The framer's callbacks are the only way received bytes reach this class, and they run inside
// m_framer.feed. What they send goes through schreibe, so a set antwortSenke sees the single ACK
// and NAK characters too.
TFrmCuravox_Serutils::TFrmCuravox_Serutils(TFrmCuravox_Zarn_Utils& zarn, QObject* parent)
    : QObject(parent), nrSeriell(new SerialPort(this)), m_zarn(zarn),
      m_framer(espa::Framer::Handler{
          .pollKlasse = {},
          .entschieden = {},
          .senden =
              [this](char zeichen) {
                  schreibe(QByteArray(1, zeichen));
                  if (zeichen == espa::ACK)
                      log(QStringLiteral("Sende ACK"));
                  else if (zeichen == espa::NAK)
                      log(QStringLiteral("Sende NAK"));
              },
          .telegramm = [this](const QByteArray& t) { WerteMeldungAus(platform::fromAnsi(t)); },
          .pruefzeichenFalsch =
              [this](const QByteArray& t, char empfangen) {
                  log(QStringLiteral("Prüfzeichen falsch (berechnet %1, empfangen %2), Telegramm mit NAK verworfen: ")
                          .arg(hex(espa::bcc(t)), hex(empfangen))
                      + logForm(t));
              },
          .ueberlauf =
              [this](qsizetype verworfen) {
                  log(QStringLiteral("Daten ohne Paketende nach %1 Zeichen verworfen").arg(verworfen));
              },
          .paket =
              [this](const QByteArray& p) {
                  if (m_zarn.logZeile)
                      log(LogWindow::currentStampText() + QStringLiteral(" Checkstring ") + logForm(p));
              },
          .poll = [this] { return beantwortePoll(); },
          .quittung = [this](char zeichen) { quittung(zeichen); },
          .pruefzeichen7Bit =
              [this](const QByteArray& t, char empfangen) {
                  log(QStringLiteral("Prüfzeichen nur in 7 Bit gleich (berechnet %1, empfangen %2), Telegramm "
                                     "angenommen: ")
                          .arg(hex(espa::bcc(t)), hex(empfangen))
                      + logForm(t));
              },
      })
{
    nrSeriell->portName = QStringLiteral("COM5");  // until SetzeComPort
    nrSeriell->onReceive = [this](const QByteArray& block) { nrSeriellAfterReceive(block); };
    nrSeriell->onLinkLost = [this](const QString& grund) {
        log(QStringLiteral("Verbindung zur Schnittstelle unterbrochen: ") + grund);
        // Half a telegram from before the break must not be joined to the bytes that follow it.
        m_framer.clear();
        // The panel's answer can no longer be expected, so the request waits for a new poll and
        // starts again with the bid. intSendCount stays as it is: a broken link does not use up an
        // attempt.
        if (m_stand == Stand::GebotGesendet || m_stand == Stand::Gesendet) {
            LastCommand.clear();
            setzeStand(Stand::Bereit);
        }
    };
    nrSeriell->onLinkRestored = [this] {
        log(QStringLiteral("Verbindung zur Schnittstelle wieder hergestellt: ") + GetComString());
    };
    // One tick per second, so kAntwortTicks and kLeseTicks are seconds.
    tiLastSend.setInterval(1000);
    connect(&tiLastSend, &QTimer::timeout, this, &TFrmCuravox_Serutils::tiLastSendTimer);
}

TFrmCuravox_Serutils::~TFrmCuravox_Serutils()
{
    // Another instance may have taken the global pointer; only its own entry is cleared.
    if (FrmCuravox_Serutils == this)
        FrmCuravox_Serutils = nullptr;
}

void TFrmCuravox_Serutils::log(const QString& zeile) const { m_zarn.log(zeile); }

// With antwortSenke set, outgoing bytes go there instead of to the port, not to both.
void TFrmCuravox_Serutils::schreibe(const QByteArray& bytes)
{
    if (antwortSenke)
        antwortSenke(bytes);
    else
        nrSeriell->write(bytes);
}

// Builds the telegram without its check character. Id 1 gives SOH "83" STX ETX; id 3 with " 4711 "
// gives SOH "80" STX '2' US "4711" ETX. An id outside 1 to 6 gives an empty array, which Anfordern
// uses as its test.
QByteArray TFrmCuravox_Serutils::Anforderung(int abfrageId, const QString& serie)
{
    static const char* const kKoepfe[] = {"83", "82", "80", "81", "84", "85"};
    if (abfrageId < 1 || abfrageId > 6)
        return {};
    QByteArray t;
    t += espa::SOH;
    t += kKoepfe[abfrageId - 1];
    t += espa::STX;
    if (abfrageId >= 3) {
        t += '2';
        t += espa::US;
        t += platform::toAnsi(serie.trimmed());
    }
    t += espa::ETX;
    return t;
}

// Skips SOH and takes the two header digits, "80" for id 3.
QString TFrmCuravox_Serutils::auftragsKopf() const
{
    return QString::fromLatin1(Anforderung(m_auftrag.abfrageId, m_auftrag.serie).mid(1, 2));
}

// The one place that changes m_stand, so the two flags in m_zarn stay in step with it. The tick
// count starts at zero on each change, which gives the bid and the telegram a full waiting time
// each.
void TFrmCuravox_Serutils::setzeStand(Stand stand)
{
    m_stand = stand;
    m_zarn.isPaging = stand == Stand::Bereit || stand == Stand::GebotGesendet;
    m_zarn.bAnforderungGesendet = stand == Stand::GebotGesendet;
    m_ticksOhneAntwort = 0;
}

// Makes a request current but sends nothing; it goes out from beantwortePoll. Ids 3 and 4 store
// their serial number as the current room, 5 and 6 as the room to identify, 1 and 2 leave both
// untouched.
void TFrmCuravox_Serutils::aktiviere(const Auftrag& auftrag)
{
    m_auftrag = auftrag;
    m_zarn.abfrageId = auftrag.abfrageId;
    if (auftrag.abfrageId == 3 || auftrag.abfrageId == 4)
        m_zarn.sAktZimmerSerienNum = auftrag.serie;
    else if (auftrag.abfrageId >= 5)
        m_zarn.sIdentifiziereZimmer = auftrag.serie;
    intSendCount = 0;
    LastCommand.clear();
    setzeStand(Stand::Bereit);
}

// Called when the current request is done or given up. The queue is first in, first out; when it
// is empty the state goes to Frei, and the next Anfordern takes effect directly.
void TFrmCuravox_Serutils::naechster()
{
    LastCommand.clear();
    intSendCount = 0;
    if (m_warteschlange.empty()) {
        setzeStand(Stand::Frei);
        return;
    }
    const Auftrag a = m_warteschlange.front();
    m_warteschlange.pop_front();
    aktiviere(a);
}

void TFrmCuravox_Serutils::Anfordern(int abfrageId, const QString& serie)
{
    if (Anforderung(abfrageId, serie).isEmpty()) {
        log(QStringLiteral("Unbekannte Anforderung %1 nicht gesendet").arg(abfrageId));
        return;
    }
    // Ids 1 and 2 carry no serial number, so it is dropped here; otherwise two equal list requests
    // could pass for different ones.
    const Auftrag a{abfrageId, abfrageId >= 3 ? serie.trimmed() : QString()};
    if (m_stand == Stand::Frei) {
        aktiviere(a);
        return;
    }
    // A request that is already current or queued is not added again: asking twice for id 3 and
    // "4711" leaves one entry.
    if (a == m_auftrag || std::find(m_warteschlange.begin(), m_warteschlange.end(), a) != m_warteschlange.end())
        return;
    m_warteschlange.push_back(a);
}

// Starts the full read with the first list only. The second is requested in WerteMeldungAus once
// the first has ended.
void TFrmCuravox_Serutils::AnforderungSystemkonfiguration()
{
    bAllDatenAbrufen = true;
    m_lesePhase = 1;
    m_leseTicks = 0;
    Anfordern(1);
}

// Returns true only if the poll was used for a bid. With no request, or one already under way, the
// framer gets false and nothing is sent from here.
bool TFrmCuravox_Serutils::beantwortePoll()
{
    if (m_stand != Stand::Bereit)
        return false;
    setzeStand(Stand::GebotGesendet);
    SetEspaMaster();
    return true;
}

void TFrmCuravox_Serutils::SetEspaMaster()
{
    const QByteArray b = gebot();
    schreibe(b);
    log(QStringLiteral("Sende ") + logForm(b));
}

// Runs on the ACK to the bid. The check character is computed from the finished telegram and
// follows ETX.
void TFrmCuravox_Serutils::sendeAnforderung()
{
    const QByteArray t = Anforderung(m_auftrag.abfrageId, m_auftrag.serie);
    const QByteArray mitPruefzeichen = t + espa::bcc(t);
    LastCommand = platform::fromAnsi(mitPruefzeichen);
    schreibe(mitPruefzeichen);
    log(QStringLiteral("Sende ") + logForm(mitPruefzeichen));
    setzeStand(Stand::Gesendet);
}

// The same ACK means two things, depending on m_stand: after the bid it releases the telegram,
// after the telegram it completes the request. Outside those two states it is logged and changes
// nothing.
void TFrmCuravox_Serutils::quittung(char zeichen)
{
    const bool ack = zeichen == espa::ACK;
    log(QStringLiteral(" Jetzt auswerten ") + (ack ? QStringLiteral("<ACK>") : QStringLiteral("<NAK>")));
    const QString kopf = auftragsKopf();
    switch (m_stand) {
    case Stand::GebotGesendet:
        if (ack)
            sendeAnforderung();
        else
            wiederhole(QStringLiteral("Gebot für Anforderung %1 mit NAK abgelehnt").arg(kopf));
        break;
    case Stand::Gesendet:
        if (ack)
            naechster();
        else
            wiederhole(QStringLiteral("Anforderung %1 mit NAK abgelehnt").arg(kopf));
        break;
    case Stand::Frei:
    case Stand::Bereit:
        log((ack ? QStringLiteral("ACK") : QStringLiteral("NAK")) + QStringLiteral(" ohne offene Anforderung"));
        break;
    }
}

// Refusals and timeouts of bid and telegram share one counter, which an accepted bid does not
// reset. The first attempt is not counted: if kMaxVersuche were 3, the request would be given up
// after 4 attempts.
void TFrmCuravox_Serutils::wiederhole(const QString& grund)
{
    // Kept before naechster replaces m_auftrag; the check at the end still needs the request that
    // failed.
    const int id = m_auftrag.abfrageId;
    const QString kopf = auftragsKopf();
    if (intSendCount < kMaxVersuche) {
        ++intSendCount;
        log(grund + QStringLiteral(", neuer Versuch %1 von %2 beim nächsten Poll").arg(intSendCount).arg(kMaxVersuche));
        LastCommand.clear();
        setzeStand(Stand::Bereit);
        return;
    }
    log(grund + QStringLiteral(", Anforderung %1 nach %2 Versuchen aufgegeben").arg(kopf).arg(kMaxVersuche + 1));
    naechster();
    // Without one of its two lists a full read cannot finish, so it is ended here instead of
    // running into the silence timeout.
    if ((id == 1 || id == 2) && bAllDatenAbrufen)
        leseAbbruch(QStringLiteral("Die Anlage hat die Anforderung %1 nicht angenommen.").arg(kopf));
}

void TFrmCuravox_Serutils::leseAbbruch(const QString& grund)
{
    // Cleared before the message is shown, so that timer ticks arriving meanwhile do not end the
    // same read again.
    bAllDatenAbrufen = false;
    m_lesePhase = 0;
    m_leseTicks = 0;
    // The lists of an ended read are not asked for any more.
    const auto liste = [](const Auftrag& a) { return a.abfrageId == 1 || a.abfrageId == 2; };
    m_warteschlange.erase(std::remove_if(m_warteschlange.begin(), m_warteschlange.end(), liste), m_warteschlange.end());
    // Only after the queue has been cleaned, or naechster could bring up the other list. A list
    // whose bid or telegram is already out is left to finish its handshake.
    if (m_stand == Stand::Bereit && liste(m_auftrag))
        naechster();
    const QString text = QStringLiteral("Die Systemkonfiguration wurde nicht vollständig ausgelesen. ") + grund;
    log(text);
    platform::showMessage(platform::DialogKind::Warnung, text);
    if (m_zarn.empfaenger.konfigurationAbgebrochen)
        m_zarn.empfaenger.konfigurationAbgebrochen(grund);
}

void TFrmCuravox_Serutils::tiLastSendTimer()
{
    // Ticks count only while an answer is due; a request waiting for a poll can wait without
    // limit.
    if ((m_stand == Stand::GebotGesendet || m_stand == Stand::Gesendet) && ++m_ticksOhneAntwort >= kAntwortTicks) {
        const QString kopf = auftragsKopf();
        wiederhole(m_stand == Stand::GebotGesendet
                       ? QStringLiteral("Gebot für Anforderung %1 nicht beantwortet").arg(kopf)
                       : QStringLiteral("Anforderung %1 nicht quittiert").arg(kopf));
    }
    // Checked after the retry, which may have ended the read itself; the flag is then false and no
    // second message follows. Each telegram received sets m_leseTicks back to zero.
    if (bAllDatenAbrufen && ++m_leseTicks >= kLeseTicks)
        leseAbbruch(QStringLiteral("Die Anlage hat %1 Sekunden lang keine Daten gesendet.").arg(kLeseTicks));
}

void TFrmCuravox_Serutils::nrSeriellAfterReceive(const QByteArray& block) { m_framer.feed(block); }

// Sorts the telegrams: a start telegram resets the records, a stop telegram can move the full read
// on, and the rest is evaluated as data. The full read goes: request 83, stop header 13, request
// 82, stop header 12, finished. A stop header that does not fit the phase is evaluated like data.
void TFrmCuravox_Serutils::WerteMeldungAus(const QString& telegramm)
{
    m_leseTicks = 0;
    if (TFrmCuravox_Zarn_Utils::IsStartCommand(telegramm)) {
        m_zarn.resetRecords(telegramm);
        if (m_zarn.empfaenger.startTelegramm)
            m_zarn.empfaenger.startTelegramm(TFrmCuravox_Zarn_Utils::GetHeader(telegramm));
        return;
    }
    if (TFrmCuravox_Zarn_Utils::IsStopCommand(telegramm) && bAllDatenAbrufen) {
        const QString kopf = TFrmCuravox_Zarn_Utils::GetHeader(telegramm);
        if (m_lesePhase == 1 && kopf == u"13") {
            m_lesePhase = 2;
            Anfordern(2);
        } else if (m_lesePhase == 2 && kopf == u"12") {
            if (m_zarn.empfaenger.trace)
                m_zarn.empfaenger.trace(QStringLiteral("Daten wurden eingelesen !"));
            // Flag and phase are reset before the callback, so a new read started from there is
            // not wiped out.
            bAllDatenAbrufen = false;
            m_lesePhase = 0;
            if (m_zarn.empfaenger.konfigurationGelesen)
                m_zarn.empfaenger.konfigurationGelesen();
            return;
        }
    }
    m_zarn.WerteDatenSatzAus(telegramm);
}

void TFrmCuravox_Serutils::init()
{
    resetSchnittstelle();
    SetzeComPort();
}

void TFrmCuravox_Serutils::resetSchnittstelle() { recComData = TComData{}; }

void TFrmCuravox_Serutils::SetzeComPort() { TFmBMALib::SetzeComPort(*nrSeriell); }

// Parity and stop bit come from FmSchnittstellenLib and stay empty without it. The text ends in ",
// ", for instance "Schnittstelle COM5, 9600, 8, N, 1, ".
QString TFrmCuravox_Serutils::GetComString() const
{
    const QString parity = FmSchnittstellenLib ? FmSchnittstellenLib->strCom_Parity : QString();
    const QString stopBit = FmSchnittstellenLib ? FmSchnittstellenLib->strCom_StopBit : QString();
    return QStringLiteral("Schnittstelle %1, %2, %3, %4, %5, ")
        .arg(nrSeriell->portName)
        .arg(nrSeriell->baudRate)
        .arg(int(nrSeriell->dataBits))
        .arg(parity, stopBit);
}

void TFrmCuravox_Serutils::oeffnePort()
{
    nrSeriell->open();
    nrSeriellOpen();
}

void TFrmCuravox_Serutils::nrSeriellOpen() { tiLastSend.start(); }

// Pending input is delivered before and after the close, while framer and state are still valid.
// Only then is the framer emptied and an unanswered request put back to Bereit; it and the queue
// survive for the next opening.
void TFrmCuravox_Serutils::schliessePort()
{
    nrSeriell->deliverPending();
    nrSeriell->close();
    nrSeriell->deliverPending();
    m_framer.clear();
    if (m_stand == Stand::GebotGesendet || m_stand == Stand::Gesendet) {
        LastCommand.clear();
        setzeStand(Stand::Bereit);
    }
}

// Relative names are resolved against the base folder, not the working directory.
QString TFrmCuravox_Serutils::pfad(const QString& datei) const
{
    return QFileInfo(datei).isAbsolute() ? datei : QDir(platform::baseFolder()).filePath(datei);
}

QByteArray TFrmCuravox_Serutils::schreibeComData(const TComData& d)
{
    nlohmann::ordered_json j;
    j["sComName"] = d.sComName.toStdString();
    j["iComPort"] = d.iComPort;
    j["iBaudRate"] = d.iBaudRate;
    j["iDatenBit"] = d.iDatenBit;
    j["sParity"] = d.sParity.toStdString();
    j["sStoppBit"] = d.sStoppBit.toStdString();
    return QByteArray::fromStdString(j.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace));
}

// Starts from the defaults and takes over only what fits: text that does not parse, a missing key
// or a wrong type leaves the default. "9600" in quotes is no number, and 3000000000 lies beyond
// int, so both are passed over.
TComData TFrmCuravox_Serutils::leseComData(const QByteArray& inhalt)
{
    TComData d;
    const auto j = nlohmann::json::parse(inhalt.constBegin(), inhalt.constEnd(), nullptr, false);
    if (!j.is_object())
        return d;
    const auto text = [&](const char* name, QString& ziel) {
        const auto it = j.find(name);
        if (it != j.end() && it->is_string())
            ziel = QString::fromStdString(it->get<std::string>());
    };
    const auto zahl = [&](const char* name, int& ziel) {
        const auto it = j.find(name);
        if (it != j.end() && it->is_number_integer()) {
            const auto wert = it->get<std::int64_t>();
            if (wert >= std::numeric_limits<int>::min() && wert <= std::numeric_limits<int>::max())
                ziel = int(wert);
        }
    };
    text("sComName", d.sComName);
    zahl("iComPort", d.iComPort);
    zahl("iBaudRate", d.iBaudRate);
    zahl("iDatenBit", d.iDatenBit);
    text("sParity", d.sParity);
    text("sStoppBit", d.sStoppBit);
    return d;
}

bool TFrmCuravox_Serutils::IstDateiDa(const QString& datei) const { return QFileInfo(pfad(datei)).isFile(); }

// On false recComData is unchanged. True means the file was read; content that does not parse then
// gives the defaults.
bool TFrmCuravox_Serutils::LoadComDataFromJSON(const QString& datei)
{
    QFile f(pfad(datei));
    if (f.size() > kMaxComDatei || !f.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("Die Datei %1 konnte nicht gelesen werden").arg(f.fileName()));
        return false;
    }
    recComData = leseComData(f.readAll());
    return true;
}

bool TFrmCuravox_Serutils::SaveComDataToJSON(const QString& datei) const
{
    QSaveFile f(pfad(datei));
    // QSaveFile replaces the target only in commit, which runs only after open and write have
    // succeeded, so a failed save leaves the previous file in place.
    const bool ok = f.open(QIODevice::WriteOnly) && f.write(schreibeComData(recComData)) >= 0 && f.commit();
    if (!ok)
        log(QStringLiteral("Die Datei %1 konnte nicht geschrieben werden: %2").arg(f.fileName(), f.errorString()));
    return ok;
}

// A missing file is created from the current recComData, so there is one to edit after the first
// run.
void TFrmCuravox_Serutils::CheckComData()
{
    if (IstDateiDa(sComDataDateiName))
        LoadComDataFromJSON(sComDataDateiName);
    else
        SaveComDataToJSON(sComDataDateiName);
}

// The current request first, then the queue in sending order, as "3 4711"; trimmed removes the
// blank after an id without serial number.
QStringList TFrmCuravox_Serutils::offeneAnforderungen() const
{
    QStringList liste;
    const auto text = [](const Auftrag& a) {
        return (QString::number(a.abfrageId) + QLatin1Char(' ') + a.serie).trimmed();
    };
    if (m_stand != Stand::Frei)
        liste << text(m_auftrag);
    for (const Auftrag& a : m_warteschlange)
        liste << text(a);
    return liste;
}

/*
 * Keeps the rooms, modules, buttons and events of a nurse-call maintenance in memory and works out
 * from them when a module, and then its room, is finished. ResetAndFillTable loads the tables from
 * m_zarn; after that, panel events enter through WerteWartungsmeldung and visual checks through
 * SetzeModulSichtpruefung, and both end in zimmerFertig once the room has no unchecked module
 * left. Test mode lives in two places, the Mark column and the record m_zarn.arAktMarkSatz, so a
 * change to one has to consider the other. Some handlers wait while events are processed, which is
 * why CuravoxAblauf queues jobs instead of letting them interleave.
 */
#include "nursecall/zarndata.h"

#include "nursecall/curavoxlog.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnjson.h"
#include "nursecall/zarnutils.h"

#include "platform/basefolder.h"
#include "platform/safename.h"
#include "platform/waits.h"

#include <QDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <unistd.h>

TFrmCuravox_Zarn_Data* FrmCuravox_Zarn_Data = nullptr;

namespace {

// Used in both directions: to parse the date received with an event and to format the dates sent
// to the app, so a change here affects both.
const QString kDatum = QStringLiteral("dd.MM.yyyy");
const QString kZeit = QStringLiteral("HH:mm:ss");

using Zimmer = RowTable<TVirtZimmer>;
using Modul = RowTable<TVirtModul>;
using Taster = RowTable<TVirtTaster>;

}  // namespace

// --- jobs one after another ---

CuravoxAblauf::Sperre::Sperre(CuravoxAblauf& ablauf) : m_ablauf(ablauf) { ++m_ablauf.m_sperren; }

// Locks nest, so only the release that brings the count to 0 restarts the queue. With a handler's
// lock inside a running job the count goes 1, 2, 1 and nothing is scheduled, because the loop in
// abarbeiten is still active.
CuravoxAblauf::Sperre::~Sperre()
{
    if (--m_ablauf.m_sperren == 0 && !m_ablauf.m_jobs.empty()) {
        // After the handler that held it has returned.
        CuravoxAblauf* ablauf = &m_ablauf;
        // The state is checked again when the timer fires, since another handler may have taken a
        // lock in between. The jobs are not lost then: the release of that lock schedules the next
        // attempt.
        QTimer::singleShot(0, [ablauf] {
            if (!ablauf->beschaeftigt())
                ablauf->abarbeiten();
        });
    }
}

// Runs the job before returning when nothing holds a lock; otherwise it only queues it. A job that
// calls this from inside itself therefore returns at once, and the new job runs after it in the
// same loop.
void CuravoxAblauf::ausfuehren(std::function<void()> job)
{
    m_jobs.push_back(std::move(job));
    if (!beschaeftigt())
        abarbeiten();
}

void CuravoxAblauf::abarbeiten()
{
    // Held for the whole loop, so a job arriving through the events a running job processes is
    // appended rather than started inside it.
    Sperre sperre(*this);
    while (!m_jobs.empty()) {
        // The job is moved out and removed before it runs, because it may itself add jobs or empty
        // the queue through verwerfen, which must not destroy the function being executed.
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        job();
    }
}

// --- protocol file ---

CuravoxProtokollDatei::~CuravoxProtokollDatei() { schliesse(); }

// An empty safe part also drops its underscore, so the name becomes "SRA_Protokoll_<stamp>.txt"
// and not one with two underscores in a row.
QString CuravoxProtokollDatei::dateiName(const QString& name, const QDateTime& wann)
{
    QString teil = platform::sichererNamensTeil(name);
    return QStringLiteral("SRA_Protokoll_") + (teil.isEmpty() ? QString() : teil + QLatin1Char('_'))
        + wann.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

// Starts a new record: the previous file is closed and both error flags are cleared, so a failure
// with the new file is reported again even if the old one had already reported one. m_pfad is set
// before the checks and so names the intended file even when this returns false.
bool CuravoxProtokollDatei::oeffne(const QString& name, const QDateTime& wann)
{
    schliesse();
    m_fehler = false;
    m_gemeldet = false;
    const QString ordner = QDir(platform::baseFolder()).filePath(QStringLiteral("Daten"));
    const QString datei = dateiName(name, wann);
    m_pfad = QDir(ordner).filePath(datei);
    if (!platform::istSichererName(datei)) {
        melde(QStringLiteral("Unzulässiger Dateiname: ") + platform::grundUnsicher(datei));
        return false;
    }
    if (!QDir().mkpath(ordner)) {
        melde(QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(ordner)));
        return false;
    }
    m_datei.setFileName(m_pfad);
    // Append keeps what is there: opening the same name twice within one second continues the file
    // instead of emptying it.
    if (!m_datei.open(QIODevice::WriteOnly | QIODevice::Append)) {
        melde(m_datei.errorString());
        return false;
    }
    return true;
}

void CuravoxProtokollDatei::schliesse()
{
    if (m_datei.isOpen())
        m_datei.close();
}

// Success needs three steps in this order: the complete line accepted by QFile, its buffer handed
// to the system by flush, and the system's data forced to the disk by fsync. A short write counts
// as a failure just like an error.
bool CuravoxProtokollDatei::schreibe(const QByteArray& zeile)
{
    if (!m_datei.isOpen()) {
        melde(QStringLiteral("Die Protokolldatei ist nicht geöffnet."));
        return false;
    }
    const QByteArray text = zeile + '\n';
    if (m_datei.write(text) != text.size() || !m_datei.flush()) {
        melde(m_datei.errorString());
        return false;
    }
    if (::fsync(m_datei.handle()) != 0) {
        // errno has to be read directly after fsync, before another call can overwrite it; QFile
        // knows nothing of this error, so errorString would not describe it.
        melde(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Every failure sets m_fehler, but only the first since oeffne reaches the callback. m_gemeldet is
// set before the call, so a callback that causes another failed write does not call itself again.
void CuravoxProtokollDatei::melde(const QString& grund)
{
    m_fehler = true;
    if (m_gemeldet)
        return;
    m_gemeldet = true;
    if (fehler)
        fehler(grund);
}

// --- tables ---

TFrmCuravox_Zarn_Data::TFrmCuravox_Zarn_Data(TFrmCuravox_Zarn_Utils& zarn, TFrmCuravox_Serutils& ser,
                                             TFrmCuravox_Helper& helper, QObject* parent)
    : QObject(parent), virtZimmer({{QStringLiteral("Geprueft"), Zimmer::field(&TVirtZimmer::Geprueft)},
                                   {QStringLiteral("Gesendet"), Zimmer::field(&TVirtZimmer::Gesendet)},
                                   {QStringLiteral("Mark"), Zimmer::field(&TVirtZimmer::Mark), {}, true},
                                   {QStringLiteral("Stationsbez"), Zimmer::field(&TVirtZimmer::Stationsbez)},
                                   {QStringLiteral("Anzeigename"), Zimmer::field(&TVirtZimmer::Anzeigename)},
                                   {QStringLiteral("SerienNr"), Zimmer::field(&TVirtZimmer::SerienNr)},
                                   {QStringLiteral("Typ"), Zimmer::field(&TVirtZimmer::Typ)},
                                   {QStringLiteral("StationsID"), Zimmer::field(&TVirtZimmer::StationsID)}}),
      virtModule({{QStringLiteral("Sichtpruefung"), Modul::field(&TVirtModul::Sichtpruefung)},
                  {QStringLiteral("Geprueft"), Modul::field(&TVirtModul::Geprueft)},
                  {QStringLiteral("Gesendet"), Modul::field(&TVirtModul::Gesendet)},
                  {QStringLiteral("Standort"), Modul::field(&TVirtModul::Modulort)},
                  {QStringLiteral("Anzeigename"), Modul::field(&TVirtModul::Anzeigename)},
                  {QStringLiteral("Seriennr"), Modul::field(&TVirtModul::Seriennr)},
                  {QStringLiteral("Typ"), Modul::field(&TVirtModul::Typ)},
                  {QStringLiteral("ZimmerSerienNr"), Modul::field(&TVirtModul::ZimmerSerienNr)}}),
      virtTaster({{QStringLiteral("ModulSerienNr"), Taster::field(&TVirtTaster::ModulSerienNr)},
                  {QStringLiteral("Anzeigename"), Taster::field(&TVirtTaster::Anzeigename)},
                  {QStringLiteral("ModulTyp"), Taster::field(&TVirtTaster::ModulTyp)},
                  {QStringLiteral("Ruf"), Taster::field(&TVirtTaster::Ruf)},
                  {QStringLiteral("ANW"), Taster::field(&TVirtTaster::ANW)},
                  {QStringLiteral("Arzt"), Taster::field(&TVirtTaster::Arzt)},
                  {QStringLiteral("vital"), Taster::field(&TVirtTaster::vital)},
                  {QStringLiteral("ANW2"), Taster::field(&TVirtTaster::ANW2)}}),
      m_zarn(zarn), m_ser(ser), m_helper(helper)
{
    FrmCuravox_Zarn_Data = this;
}

TFrmCuravox_Zarn_Data::~TFrmCuravox_Zarn_Data()
{
    // The pointer is cleared only if it still refers to this object; a newer instance that has
    // replaced it stays registered.
    if (FrmCuravox_Zarn_Data == this)
        FrmCuravox_Zarn_Data = nullptr;
}

QDateTime TFrmCuravox_Zarn_Data::jetzt() const { return uhr ? uhr() : QDateTime::currentDateTime(); }

// Events are processed during the wait, so tables and cursor may have changed afterwards. Callers
// take a CuravoxAblauf::Sperre first to keep queued jobs out of that time.
void TFrmCuravox_Zarn_Data::warten(qint64 ms)
{
    if (warte)
        warte(ms);
    else
        platform::SleepWithoutFreeze(ms);
}

void TFrmCuravox_Zarn_Data::melde(const QString& text)
{
    if (publish)
        publish(text);
}

// Writes one JSON object with its keys in the order they are set here. A null modul leaves the key
// out, while an empty but non-null one is written as "". The dump has no indentation and escapes
// line breaks inside texts, which keeps each record on a single line.
void TFrmCuravox_Zarn_Data::schreibeProtokoll(const char* art, const QString& zimmer, const QString& modul,
                                              const QList<std::pair<const char*, QString>>& werte)
{
    nlohmann::ordered_json zeile;
    zeile["zeit"] = jetzt().toString(Qt::ISODate).toStdString();
    zeile["art"] = art;
    zeile["zimmer"] = zimmer.toStdString();
    if (!modul.isNull())
        zeile["modul"] = modul.toStdString();
    for (const auto& [key, wert] : werte)
        zeile[key] = wert.toStdString();
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw and the line would be lost.
    protokoll.schreibe(QByteArray::fromStdString(zeile.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// Linear search that returns the first match, so with duplicate serials the later rows are not
// reached. Callers must test for -1 before indexing; modulZeile and tasterZeile work the same way.
int TFrmCuravox_Zarn_Data::zimmerZeile(const QString& serie) const
{
    for (int i = 0; i < virtZimmer.count(); ++i)
        if (virtZimmer.rows()[i].SerienNr == serie)
            return i;
    return -1;
}

int TFrmCuravox_Zarn_Data::modulZeile(const QString& serie) const
{
    for (int i = 0; i < virtModule.count(); ++i)
        if (virtModule.rows()[i].Seriennr == serie)
            return i;
    return -1;
}

int TFrmCuravox_Zarn_Data::tasterZeile(const QString& serie) const
{
    for (int i = 0; i < virtTaster.count(); ++i)
        if (virtTaster.rows()[i].ModulSerienNr == serie)
            return i;
    return -1;
}

// The flag decides, not the serial: a record that holds a serial while bMarkJN is false yields a
// null string. The list must have at least one entry, as first() requires it.
QString TFrmCuravox_Zarn_Data::markiertesZimmer() const
{
    const TAktMarkSatz& m = m_zarn.arAktMarkSatz.first();
    return m.bMarkJN ? m.aktZimmerID : QString();
}

// The cursors go to -1 before geaendert is emitted, so a listener does not index rows that are
// gone. m_satzId is not reset, so record numbers keep rising across refills.
void TFrmCuravox_Zarn_Data::ResetAllTables()
{
    m_zarn.ResetAktMarkSatz();
    virtZimmer.clearRows();
    virtModule.clearRows();
    virtTaster.clearRows();
    virtProtokoll.clear();
    aktZimmer = aktModul = -1;
    offen = true;
    emit geaendert();
}

// The status lists are cleared before the Get methods run because GetModulDaten and GetTasterDaten
// add to them; without this, a second fill would build on the entries of the first. Listeners get
// geaendert twice, first with empty tables and then with the filled ones and the cursor on the
// first room.
void TFrmCuravox_Zarn_Data::ResetAndFillTable()
{
    ResetAllTables();
    m_zarn.arStatusTaster.clear();
    m_zarn.arStatusZimmer.clear();
    GetZimmerDaten();
    GetModulDaten();
    GetTasterDaten();
    m_zarn.ResetAktMarkSatz();
    aktZimmer = virtZimmer.count() > 0 ? 0 : -1;
    m_helper.bWartungStart = true;
    emit geaendert();
}

// The bound is inclusive, so the result of GetZimmerCount is used as the last index: 2 gives the
// rows 0, 1 and 2, and -1 gives none. SatzID comes from one counter shared with modules and
// buttons, so a number does not repeat between the tables.
void TFrmCuravox_Zarn_Data::GetZimmerDaten()
{
    for (int i = 0; i <= m_zarn.GetZimmerCount(); ++i) {
        TVirtZimmer z;
        z.SatzID = ++m_satzId;
        z.Anzeigename = m_zarn.GetZimmerAnzeigeName(i);
        z.SerienNr = m_zarn.GetZimmerSerienNummer(i);
        z.Typ = m_zarn.GetZimmerTypName(i);
        z.StationsID = m_zarn.GetZimmerStationsID(i);
        z.Stationsbez = m_zarn.GetZimmerStationsBez(i);
        virtZimmer.appendRow(z);
    }
}

void TFrmCuravox_Zarn_Data::GetModulDaten()
{
    for (int i = 0; i <= m_zarn.GetModuleImZimmerCount(); ++i) {
        TVirtModul m;
        m.SatzID = ++m_satzId;
        m.Seriennr = m_zarn.GetZimmerModulModulSerienNr(i);
        // The module type is taken from the serial's prefix; a prefix that is not a whole number
        // is looked up as type "0". A type without buttons gets "JA", meaning it is to be checked
        // by eye.
        QString typ = TFrmCuravox_Zarn_Utils::GetPrefix(m.Seriennr);
        if (!TFrmCuravox_Zarn_Utils::GanzeZahl(typ))
            typ = QStringLiteral("0");
        m.Sichtpruefung = m_zarn.CheckHatTaster(typ) ? QStringLiteral("NEIN") : QStringLiteral("JA");
        m.Anzeigename = m_zarn.GetZimmerModulTypName(i);
        m.Typ = m_zarn.GetZimmerModulTypID(i);
        m.ZimmerSerienNr = m_zarn.GetZimmerModulZimmerSerienNr(i);
        // The station is found through the module's room, so ZimmerSerienNr must be set first, and
        // StationsBez in turn needs StationsID.
        m.StationsID = m_zarn.GetZimmerStationID(m.ZimmerSerienNr);
        m.StationsBez = m_zarn.GetStationsBez(m.StationsID);
        m.Modulort = m_zarn.GetModulStandort(i);
        virtModule.appendRow(m);
        m_zarn.AddStatusZimmer(m.Seriennr, m.ZimmerSerienNr);
    }
}

// Adds one row for each module, including those without buttons, which keep 0 in all five columns
// and are entered with -1 in the status list.
void TFrmCuravox_Zarn_Data::GetTasterDaten()
{
    for (int i = 0; i <= m_zarn.GetModuleImZimmerCount(); ++i) {
        TVirtTaster t;
        t.SatzID = ++m_satzId;
        t.ModulSerienNr = m_zarn.GetZimmerModulModulSerienNr(i);
        const QString typ = TFrmCuravox_Zarn_Utils::GetPrefix(t.ModulSerienNr);
        int nr = 0;
        t.ModulTyp = TFrmCuravox_Zarn_Utils::GanzeZahl(typ, &nr) ? nr : 0;
        t.Anzeigename = m_zarn.GetModulMatchcode(t.ModulSerienNr);
        if (m_zarn.CheckHatTaster(typ)) {
            // The order must match TasterIDs and the positions 1 to 5 used by SetStatusTaste;
            // SetModuleRufStatus repeats the same order.
            int* spalten[5] = {&t.Ruf, &t.ANW, &t.Arzt, &t.vital, &t.ANW2};
            for (int p = 0; p < 5; ++p) {
                const bool hat = m_zarn.GetModulTasterByID(typ, TFrmCuravo_Zarn_JSONUtils::TasterIDs[p]);
                *spalten[p] = hat ? 3 : 0;
                // Table and status list use different codes: an existing button is 3 in the table
                // and 0 in the status, a missing one is 0 in the table and -1 in the status.
                m_zarn.SetStatusTaste(t.ModulSerienNr, p + 1, hat ? 0 : -1);
            }
        } else {
            m_zarn.AddStatusTaster(t.ModulSerienNr, -1, -1, -1, -1, -1);
        }
        virtTaster.appendRow(t);
    }
}

// An unknown module or a call code without a position changes nothing. Positions count from 1, so
// position 3 selects spalten[2], the Arzt column. iStatus goes into the table only; the status
// list receives 1. WerteWartungsmeldung marks no button itself.
void TFrmCuravox_Zarn_Data::SetModuleRufStatus(const QString& sModulserNum, int iRufCode, int iStatus)
{
    const int zeile = tasterZeile(sModulserNum);
    const int position = TFrmCuravox_Zarn_Utils::RufartPosition(iRufCode);
    if (zeile < 0 || position == 0)
        return;
    virtTaster.changeRow(zeile, [&](TVirtTaster& t) {
        int* spalten[5] = {&t.Ruf, &t.ANW, &t.Arzt, &t.vital, &t.ANW2};
        *spalten[position - 1] = iStatus;
    });
    m_zarn.SetStatusTaste(sModulserNum, position, 1);
}

// Only the table update depends on the module being known; the protocol line and the app message
// go out for an unknown serial too.
void TFrmCuravox_Zarn_Data::SetModulAlsGeprueft(const QString& sModulID, const QString& sZimmerID)
{
    const QDateTime t = jetzt();
    const int zeile = modulZeile(sModulID);
    if (zeile >= 0)
        virtModule.changeRow(zeile, [](TVirtModul& m) { m.Geprueft = 1; });
    schreibeProtokoll("modul", sZimmerID, sModulID);
    melde(TFrmCuravo_Zarn_JSONUtils::CreateModulGeprueftJSON(203, 3, sZimmerID, sModulID, QString(), t.toString(kDatum),
                                                             t.toString(kZeit)));
}

bool TFrmCuravox_Zarn_Data::CheckModuleAlleGeprueft(const QString& zimmerSerie) const
{
    for (const TVirtModul& m : virtModule.rows())
        if (m.ZimmerSerienNr == zimmerSerie && m.Geprueft == 0)
            return false;
    return true;
}

// The room's row checked and out of test mode; the app told, the panel asked.
void TFrmCuravox_Zarn_Data::zimmerFertig(int zeile, const QString& datum, const QString& zeit)
{
    // Copied before the wait below, during which events may change the table; after the wait only
    // the serial is used, not the row index.
    const QString serie = virtZimmer.rows()[zeile].SerienNr;
    // Geprueft is set before the wait, so an event handled meanwhile sees the room as done and
    // does not complete it a second time.
    virtZimmer.changeRow(zeile, [](TVirtZimmer& z) {
        z.Geprueft = 1;
        z.Mark = 0;
    });
    schreibeProtokoll("zimmer", serie, QString());
    melde(TFrmCuravo_Zarn_JSONUtils::CreateSetzeZimmerGeprueft(402, serie, QString(), datum, zeit));
    {
        // Jobs arriving during the wait stay queued. They cannot slip in before the request below
        // either, because the release starts them only from a timer, after control is back in the
        // event loop.
        CuravoxAblauf::Sperre sperre(ablauf);
        warten(500);
    }
    melde(TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(102, 4, serie, false));
    m_ser.Anfordern(4, serie);
    // A record that marks another room is kept: if room A is finished by a visual check while room
    // B is in test mode, B stays recorded.
    if (m_zarn.arAktMarkSatz.first().aktZimmerID == serie || !m_zarn.arAktMarkSatz.first().bMarkJN)
        m_zarn.ResetAktMarkSatz();
    emit geaendert();
}

// An unknown module is ignored entirely. The table keeps at most 40 characters of the status and
// 120 of the note, while the protocol line gets both in full. Geprueft must be set before the room
// test, which would otherwise still find this module open.
void TFrmCuravox_Zarn_Data::SetzeModulSichtpruefung(const QString& aModulID, const QString& aStatus,
                                                    const QString& sNotiz)
{
    const QDateTime t = jetzt();
    const int zeile = modulZeile(aModulID);
    if (zeile < 0)
        return;
    virtModule.changeRow(zeile, [&](TVirtModul& m) {
        m.Sichtpruefungtext = aStatus.left(40);
        m.Bemerkung = sNotiz.left(120);
        m.Geprueft = 1;
    });
    const QString zimmer = virtModule.rows()[zeile].ZimmerSerienNr;
    schreibeProtokoll("sichtpruefung", zimmer, aModulID, {{"status", aStatus}, {"notiz", sNotiz}});
    const int z = zimmerZeile(zimmer);
    if (z >= 0 && virtZimmer.rows()[z].Geprueft == 0 && CheckModuleAlleGeprueft(zimmer))
        zimmerFertig(z, t.toString(kDatum), t.toString(kZeit));
    emit geaendert();
}

// Clears the Mark column and queues the "81" request, which goes out even for a serial that is not
// in the table. The record in arAktMarkSatz is left alone; resetting or replacing it is up to the
// caller.
void TFrmCuravox_Zarn_Data::zimmerAus(const QString& serie, bool appSagen)
{
    const int zeile = zimmerZeile(serie);
    if (zeile >= 0)
        virtZimmer.changeRow(zeile, [](TVirtZimmer& z) { z.Mark = 0; });
    m_ser.Anfordern(4, serie);
    schreibeProtokoll("testmodus", serie, QString(), {{"aktiviert", QStringLiteral("false")}});
    if (appSagen)
        melde(TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(101, 4, serie, false));
}

void TFrmCuravox_Zarn_Data::SetZimmerStatusFromApp(const QString& sZimmerSerNum, bool bStatus)
{
    const int zeile = zimmerZeile(sZimmerSerNum);
    if (zeile < 0)
        return;
    aktZimmer = zeile;
    m_zarn.sAktZimmerSerienNum = sZimmerSerNum;
    if (bStatus) {
        const QString vorher = markiertesZimmer();
        // The previous room's "81" is queued before the new room's "80", and since requests go out
        // in order, the panel ends one test mode before it starts the next. Choosing the room
        // already marked skips this step.
        if (!vorher.isEmpty() && vorher != sZimmerSerNum)
            zimmerAus(vorher, true);
        virtZimmer.changeRow(zeile, [](TVirtZimmer& z) { z.Mark = 1; });
        m_ser.Anfordern(3, sZimmerSerNum);
        m_zarn.arAktMarkSatz.first() = {sZimmerSerNum, true};
        schreibeProtokoll("testmodus", sZimmerSerNum, QString(), {{"aktiviert", QStringLiteral("true")}});
    } else {
        zimmerAus(sZimmerSerNum, false);
        // Switching off a room that is not the recorded one leaves the record of the other room in
        // place.
        if (markiertesZimmer() == sZimmerSerNum)
            m_zarn.ResetAktMarkSatz();
    }
    emit geaendert();
}

bool TFrmCuravox_Zarn_Data::ZimmerUmschalten(int zeile)
{
    // A row outside the table counts as handled, because false is reserved for the refusal when a
    // room is already recorded.
    if (zeile < 0 || zeile >= virtZimmer.count())
        return true;
    // Held until the method returns, so commands arriving during either 500 ms wait run only after
    // the request, the protocol line and the app message.
    CuravoxAblauf::Sperre sperre(ablauf);
    aktZimmer = zeile;
    const QString serie = virtZimmer.rows()[zeile].SerienNr;
    m_zarn.sAktZimmerSerienNum = serie;
    QString text;
    if (virtZimmer.rows()[zeile].Mark == 1) {
        virtZimmer.changeRow(zeile, [](TVirtZimmer& z) { z.Mark = 0; });
        text = TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(101, 4, serie, false);
        warten(500);
        m_ser.Anfordern(4, serie);
        schreibeProtokoll("testmodus", serie, QString(), {{"aktiviert", QStringLiteral("false")}});
        m_zarn.ResetAktMarkSatz();
    } else {
        const TAktMarkSatz& m = m_zarn.arAktMarkSatz.first();
        if (!m.aktZimmerID.isEmpty())
            return false;
        // Record and Mark are set before the wait, so anything handled during it already sees this
        // room as the one in test mode.
        m_zarn.arAktMarkSatz.first() = {serie, true};
        virtZimmer.changeRow(zeile, [](TVirtZimmer& z) { z.Mark = 1; });
        text = TFrmCuravo_Zarn_JSONUtils::CreateSetZimmerJSON(101, 4, serie, true);
        warten(500);
        m_ser.Anfordern(3, serie);
        schreibeProtokoll("testmodus", serie, QString(), {{"aktiviert", QStringLiteral("true")}});
    }
    melde(text);
    emit geaendert();
    return true;
}

// The recorded room goes first; zimmerAus clears its Mark, so the loop does not find it again and
// send a second request. verwerfen drops only the jobs still waiting, not one that is running.
void TFrmCuravox_Zarn_Data::BeendeTestmodus()
{
    const QString serie = markiertesZimmer();
    if (!serie.isEmpty())
        zimmerAus(serie, true);
    // A room the app marked while another one stayed marked.
    for (int i = 0; i < virtZimmer.count(); ++i)
        if (virtZimmer.rows()[i].Mark == 1)
            zimmerAus(virtZimmer.rows()[i].SerienNr, true);
    m_zarn.ResetAktMarkSatz();
    m_helper.bWartungStart = false;
    ablauf.verwerfen();
    emit geaendert();
}

void TFrmCuravox_Zarn_Data::AddProtokollData(const QString& aDatum, const QString& aUhrzeit, const QString& aEreignis,
                                             const QString& aMessage, const QString& aModulSerNum,
                                             const QString& aZimmSerNum)
{
    TVirtProtokoll p;
    p.DatumText = aDatum;
    // A text that does not fit the format gives an invalid QDate instead of an error; DatumText
    // keeps the received form for that case.
    p.Datum = QDate::fromString(aDatum, kDatum);
    p.Empfangen = jetzt();
    p.Uhrzeit = aUhrzeit.left(10);
    p.Ereignis = aEreignis.left(20);
    p.Message = aMessage.left(40);
    p.ModulSeriennr = aModulSerNum.left(20);
    p.ZimmerSerienNr = aZimmSerNum.left(20);
    virtProtokoll.append(p);
    offen = true;
}

// An unknown serial leaves the cursor on the previous module.
void TFrmCuravox_Zarn_Data::SetzeModulDatenSatz(const QString& sModulID)
{
    const int zeile = modulZeile(sModulID);
    if (zeile >= 0)
        aktModul = zeile;
}

// The rows stay in memory; only the flag changes and the file is closed. A protocol line written
// afterwards fails in schreibe until oeffne has run again.
void TFrmCuravox_Zarn_Data::CLoseAllDataBase()
{
    offen = false;
    protokoll.schliesse();
}

// Only an event with bRufartOK is recorded and passed to the app, but the completion checks run in
// either case. The module check comes first because the room check reads its result: if one of two
// modules is done and this event finishes the other, the same call also completes the room.
void TFrmCuravox_Zarn_Data::WerteWartungsmeldung(const TWartungsmeldung& m)
{
    SetzeModulDatenSatz(m.sModulSerienNr);
    if (m.bRufartOK) {
        AddProtokollData(m.sDatum, m.sUhrzeit, m.sName, m.sAnsage, m.sModulSerienNr, m.sZimmerSerienNr);
        // Refers to the entry just appended, whose date is already parsed: a valid one is written
        // as yyyy-MM-dd, an unreadable one as the text received.
        const TVirtProtokoll& p = virtProtokoll.last();
        schreibeProtokoll("taster", m.sZimmerSerienNr, m.sModulSerienNr,
                          {{"taster", QString::number(m.iRufart)},
                           {"datum", p.Datum.isValid() ? p.Datum.toString(Qt::ISODate) : m.sDatum},
                           {"uhrzeit", m.sUhrzeit},
                           {"ereignis", m.sName},
                           {"text", m.sAnsage}});
        melde(TFrmCuravo_Zarn_JSONUtils::CreateTasterGeprueftJSON(805, 7, m.sModulSerienNr, QString::number(m.iRufart),
                                                                  m.sAnsage, m.sDatum, m.sUhrzeit));
    }
    const int modul = modulZeile(m.sModulSerienNr);
    // A module (and a room) is reported checked once.
    if (modul >= 0 && virtModule.rows()[modul].Geprueft == 0 && !m_zarn.GetStatusModulTaster(m.sModulSerienNr))
        SetModulAlsGeprueft(m.sModulSerienNr, m.sZimmerSerienNr);
    // The room is judged by its own row, so this step runs even when the module's serial is
    // unknown.
    const int zimmer = zimmerZeile(m.sZimmerSerienNr);
    if (zimmer >= 0 && virtZimmer.rows()[zimmer].Geprueft == 0 && CheckModuleAlleGeprueft(m.sZimmerSerienNr))
        zimmerFertig(zimmer, m.sDatum, m.sUhrzeit);
    emit geaendert();
}

/*
 * Opens the SQLite database over one named Qt connection, brings its schema up to date and watches
 * the file for damage. Connect comes first, then CheckTabellen for missing tables, then
 * CheckFelder for missing columns and the indexes that build on them. Damage found by a failing
 * statement, the file check or the WAL header check ends in meldeBeschaedigung, which records the
 * reason, emits a signal and shows a message; Connect records its own finding and throws instead.
 * Each Connect and Disconnect draws a new connection number, which tells the WAL check when its
 * open file handle is out of date.
 */
#include "app/sqllib.h"

#include "app/toolslib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <vector>

// The constructor leaves this pointer alone; the destructor clears it only when it points to the
// object being destroyed.
TFmSQLLib* FmSQLLib = nullptr;

Q_LOGGING_CATEGORY(lcSql, "brelinka.sql")

namespace {

// Name and type go unchanged into the CREATE TABLE text, so the type may carry a constraint such
// as PRIMARY KEY.
struct Spalte {
    const char* name;
    const char* typ;
};

struct Tabelle {
    const char* name;
    std::vector<Spalte> spalten;  // as CREATE TABLE declares them, in order
};

// The tables in the order in which CheckTabellen creates them. Columns that
// newer versions added stand in kNachtraege only.
const std::vector<Tabelle>& schema()
{
    // Built on the first call and kept. CheckTabellen creates whole tables only, so a column added
    // here alone never reaches a database that already has the table; it needs an entry in
    // kNachtraege too. A column in both lists, such as sTyp of WartDetail, is found present in a
    // new database and skipped. SatzID must stay the first column, because PruefeAufFeld passes
    // over that position. As "integer PRIMARY KEY" it is SQLite's rowid, which fills itself when
    // an INSERT leaves it out.
    static const std::vector<Tabelle> tabellen = {
        {"ProxySetting",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"ProxyArt", "integer"},
             {"Adresse", "varchar(80)"},
             {"SSLProxy", "integer"},
             {"Port", "integer"},
             {"Benutzer", "varchar(30)"},
             {"Kennwort", "varchar(30)"},
         }},
        {"Ansichten",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"StatusWartung", "integer"},
             {"CloudStatus", "integer"},
             {"WartungStarten", "integer"},
             {"VorWartungen", "integer"},
             {"Sync", "integer"},
         }},
        {"Anlagen_BMA_Setting",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"SpeicherArt", "int"},
             {"ftpServer", "varchar(80)"},
             {"Benutzer", "varchar(40)"},
             {"Kennword", "varchar(40)"},
             {"ApiLink", "varchar(120)"},
             {"WebLink", "varchar(120)"},
         }},
        {"CloudServer",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"Bezeichnung", "varchar(40)"},
             {"ApiLink", "varchar(120)"},
             {"WebLink", "varchar(120)"},
             {"AdminLink", "varchar(120)"},
             {"TechnikerID", "varchar(25)"},
             {"UpdateLink", "varchar(30)"},
             {"Mandant", "varchar(80)"},
             {"DateiUpload", "int"},
             {"MussInName", "int"},
         }},
        {"CloudProtokoll",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"WartungDSN", "varchar(40)"},
             {"iMeldArt", "integer"},
             {"sMeldArt", "varchar"},
             {"Datum", "DateTime"},
             {"Uhrzeit", "DateTime"},
             {"iGesendet", "integer"},
         }},
        {"WartDetail",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"MadantDSN", "varchar(40)"},
             {"WartungDSN", "varchar(40)"},
             {"MelderDatum", "DateTime"},
             {"MelderUhrzeit", "DateTime"},
             {"Ereignis", "varchar(40)"},
             {"Gruppe", "varchar(40)"},
             {"Melder", "varchar(40)"},
             {"BereichNum", "int"},
             {"BereichName", "varchar(40)"},
             {"MelderText", "varchar(40)"},
             {"Zusatz", "varchar(40)"},
             {"ClaudStatus", "integer"},
             {"MITID_Cloud", "integer"},
             {"TageDiff", "integer"},
             {"PruefenJN", "integer"},
             {"Ueberprueft", "integer"},
             {"Status", "integer"},
             {"Anzahl", "integer"},
             {"MP_Cloud_Geprueft", "integer"},
             {"sTyp", "varchar(20)"},
             {"iTyp", "integer"},
             {"MinDiff", "integer"},
         }},
        {"Wartung",
         {
             {"SatzID", "integer PRIMARY KEY"}, {"DSN", "varchar(40)"},
             {"MandantDSN", "varchar(40)"},     {"MandantName", "varchar(80)"},
             {"ArtDerAnlage", "int"},           {"VertragsNr", "varchar(40)"},
             {"AnlagenNr", "varchar(40)"},      {"ProjektName", "varchar(80)"},
             {"TechnikerID", "varchar(40)"},    {"TechnikerName", "varchar(100)"},
             {"sHersteller", "varchar(40)"},    {"iHersteller", "integer"},
             {"sAnlageTyp", "varchar(40)"},     {"iAnlagenTyp", "integer"},
             {"BeginWartung", "DateTime"},      {"BeginGesendet", "integer"},
             {"EndeWartung", "DateTime"},       {"EndeGesendet", "integer"},
             {"PauseWartung", "DateTime"},      {"PauseGesendet", "integer"},
             {"WiederAufWartung", "DateTime"},  {"WiederAudGesendet", "integer"},
             {"AnlageDatum", "DateTime"},       {"WartungStatus", "integer"},
             {"CloudStatus", "integer"},        {"DateiStatus", "integer"},
             {"sDateiName", "varchar(250)"},    {"Notizen", "text"},
         }},
        {"Mandant",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"intMandatart", "integer"},
             {"DSN", "varchar(40)"},
             {"Firma", "varchar(80)"},
             {"MandantID", "varchar(80)"},
             {"APILink", "varchar(200)"},
         }},
        {"Techniker",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"Nachname", "varchar(40)"},
             {"Vorname", "varchar(40)"},
             {"LoginName", "varchar(80)"},
             {"TechnikerNr", "varchar(40)"},
             {"TechBeta", "int"},
             {"PushJN", "int"},
             {"Kennwort", "varchar(200)"},
         }},
        {"ComSetting",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"COM_Name", "varchar(40)"},
             {"COM_PortNr", "integer"},
             {"COM_Baudrate", "integer"},
             {"COM_Datenbit", "integer"},
             {"COM_Parity", "varchar(1)"},
             {"COM_Stopbit", "integer"},
         }},
        {"TechLog",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"SatzDSN", "varchar(40)"},
             {"Zeitstempel", "DateTime"},
             {"TechnikerNr", "varchar(40)"},
             {"Aktion", "varchar(200)"},
         }},
        {"BackupProj",
         {
             {"SatzID", "integer PRIMARY KEY"}, {"DSN", "varchar(40)"},
             {"MandantDSN", "varchar(40)"},     {"MandantName", "varchar(80)"},
             {"VertragsNr", "varchar(40)"},     {"AnlagenNr", "varchar(40)"},
             {"ProjektName", "varchar(80)"},    {"TechnikerID", "varchar(40)"},
             {"sHersteller", "varchar(40)"},    {"iHersteller", "integer"},
             {"sAnlageTyp", "varchar(40)"},     {"iAnlagenTyp", "integer"},
             {"BeginWartung", "DateTime"},      {"BeginGesendet", "integer"},
             {"EndeWartung", "DateTime"},       {"EndeGesendet", "integer"},
             {"PauseWartung", "DateTime"},      {"PauseGesendet", "integer"},
             {"WiederAufWartung", "DateTime"},  {"WiederAudGesendet", "integer"},
             {"AnlageDatum", "DateTime"},       {"WartungStatus", "integer"},
             {"CloudStatus", "integer"},        {"MelderDatum", "DateTime"},
             {"MelderUhrzeit", "DateTime"},     {"Ereignis", "varchar(40)"},
             {"Gruppe", "varchar(40)"},         {"Melder", "varchar(40)"},
             {"MelderText", "varchar(40)"},     {"Zusatz", "varchar(40)"},
             {"ClaudStatus", "integer"},        {"MITID_Cloud", "integer"},
             {"TageDiff", "integer"},           {"MinDiff", "integer"},
         }},
        {"CLSSSeting",
         {
             {"SatzID", "integer PRIMARY KEY"},
             {"DSN", "varchar(40)"},
             {"Bezeichnung", "varchar(40)"},
             {"ApiLink", "varchar(200)"},
         }},
    };
    return tabellen;
}

// One column that CheckFelder adds when its table lacks it. No entry declares a default, so
// existing rows hold NULL there until something writes them.
struct Nachtrag {
    const char* tabelle;
    const char* spalte;
    const char* typ;
    bool anlagenStatusDanach;  // every existing maintenance gets kind 1
};

// Columns that earlier versions lacked, added in this order when missing.
const Nachtrag kNachtraege[] = {
    {"CLSSSeting", "Channel", "varchar (200)", false},
    {"Techniker", "FireMessageArt", "int", false},
    {"WartDetail", "BereichsName", "varchar (40)", false},
    {"WartDetail", "BereichNum", "int", false},
    {"WartDetail", "sTyp", "varchar(20)", false},
    {"WartDetail", "iTyp", "int", false},
    {"WartDetail", "MP_Cloud_Geprueft", "int", false},
    {"WartDetail", "Anzahl", "int", false},
    {"WartDetail", "Status", "int", false},
    {"WartDetail", "Ueberprueft", "int", false},
    {"WartDetail", "PruefenJN", "int", false},
    {"ProxySetting", "SSLProxy", "int", false},
    {"CloudServer", "MussInName", "int", false},
    {"CloudServer", "DateiUpload", "int", false},
    {"Techniker", "TechBeta", "int", false},
    {"Wartung", "DateiStatus", "int", false},
    {"Wartung", "ArtDerAnlage", "int", true},
    {"Wartung", "sDateiName", "varchar(250)", false},
    {"CloudServer", "UpdateLink", "varchar(30)", false},
    {"Wartung", "DruckerTyp", "int", false},
    {"Techniker", "PushJN", "int", false},
};

// CheckFelder creates these with IF NOT EXISTS, which looks at the name only: a changed column
// list needs a new name, or existing databases keep the old index.
struct Index {
    const char* name;
    const char* tabelle;
    const char* spalten;  // as CREATE INDEX lists them
};

// The indexes behind the program's lookups, created after the upgrade's
// columns. SatzID is the rowid and so the hidden last key of every index:
// IX_WartDetail_WartungDSN hands out one maintenance's events in SatzID order
// without sorting, which a second key column would spoil. The filter on
// coalesce(ClaudStatus, 0) cannot seek in any index; it reads the events of
// one maintenance only, and confirming an event changes no index.
// BackupProj and TechLog are only appended to.
const Index kIndizes[] = {
    // events of a maintenance, by SatzID (newest id, grids, counts, resend)
    {"IX_WartDetail_WartungDSN", "WartDetail", "WartungDSN"},
    // one event by its own key (confirmation, corrections)
    {"IX_WartDetail_DSN", "WartDetail", "DSN"},
    // one maintenance by its key
    {"IX_Wartung_DSN", "Wartung", "DSN"},
    // the main window's counters (paused, open, finished but not sent)
    {"IX_Wartung_WartungStatus_CloudStatus", "Wartung", "WartungStatus, CloudStatus"},
};

// Puts one column on each line and closes the bracket after the last, so ProxySetting gives
// "Create Table ProxySetting (", "SatzID integer PRIMARY KEY," and so on to "Kennwort
// varchar(30))". The list must not be empty, as the closing bracket comes with the last column.
QString createTableText(const Tabelle& tabelle)
{
    QStringList zeilen;
    zeilen << QStringLiteral("Create Table %1 (").arg(QLatin1String(tabelle.name));
    for (std::size_t i = 0; i < tabelle.spalten.size(); ++i) {
        const Spalte& spalte = tabelle.spalten[i];
        const bool letzte = i + 1 == tabelle.spalten.size();
        zeilen << QStringLiteral("%1 %2%3").arg(QLatin1String(spalte.name), QLatin1String(spalte.typ),
                                                letzte ? QStringLiteral(")") : QStringLiteral(","));
    }
    return zeilen.join(QLatin1Char('\n'));
}

// Prefers the database's own message and falls back to Qt's combined text when there is none.
QString fehlerText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// Runs one PRAGMA; returns its first value (null when it yields none) and
// leaves the driver's text in `fehler` when it fails.
QVariant pragma(const QSqlDatabase& db, const QString& text, QString& fehler)
{
    QSqlQuery query(db);
    if (!query.exec(text)) {
        // Written on failure only. A caller can pass the same string to several calls and still
        // find the error of an earlier one, as Connect does for the synchronous mode.
        fehler = fehlerText(query.lastError());
        return {};
    }
    return query.next() ? query.value(0) : QVariant();
}

// SQLite's primary result codes (the driver reports them as the native code).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteProtocol = 15;
constexpr int kSqliteNotADb = 26;

// Example: the extended code 266 is 0x10a, and its low byte gives 10, kSqliteIoErr. A native code
// that is no number gives -1, which matches none of the constants above.
int primaererCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;  // an extended code carries the primary one in its low byte
}

// The WAL file's header: magic (its lowest bit gives the byte order of the
// checksum's words), format version, page size, checkpoint sequence, two
// salts, and the checksum of those 24 bytes.
constexpr int kWalKopfBytes = 32;
// The magic with its lowest bit clear; a WAL whose checksum words are big-endian starts with
// 0x377f0683, which the mask in walKopfGueltig maps onto this value.
constexpr quint32 kWalMagic = 0x377f0682;
constexpr quint32 kWalVersion = 3007000;

// Accepts a header only when length, magic, format version and checksum all fit. The header's own
// fields are big-endian in every WAL file; only the words that feed the checksum follow the byte
// order given by the magic.
bool walKopfGueltig(const QByteArray& kopf)
{
    if (kopf.size() < kWalKopfBytes)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(kopf.constData());
    const quint32 magic = qFromBigEndian<quint32>(bytes);
    if ((magic & ~1u) != kWalMagic || qFromBigEndian<quint32>(bytes + 4) != kWalVersion)
        return false;
    const bool grossEndig = magic & 1u;
    quint32 s0 = 0;
    quint32 s1 = 0;
    // Takes the 24 bytes as three pairs of words. The sums wrap at 32 bits as the format demands,
    // and s1 must use the s0 just updated: from zero, the pair (1, 2) gives s0 = 1 and s1 = 3,
    // then (3, 4) gives s0 = 1 + 3 + 3 = 7 and s1 = 3 + 4 + 7 = 14.
    for (int i = 0; i < 24; i += 8) {
        const quint32 a = grossEndig ? qFromBigEndian<quint32>(bytes + i) : qFromLittleEndian<quint32>(bytes + i);
        const quint32 b = grossEndig ? qFromBigEndian<quint32>(bytes + i + 4)
                                     : qFromLittleEndian<quint32>(bytes + i + 4);
        s0 += a + s1;
        s1 += b + s0;
    }
    // The two stored sums fill bytes 24 to 31, which is why a shorter read is refused at the top.
    return s0 == qFromBigEndian<quint32>(bytes + 24) && s1 == qFromBigEndian<quint32>(bytes + 28);
}

// Begins in lower case because it continues a sentence ending in "das Programm beenden und". One
// arg() call fills both places of %1.
const QString kWasTun = QStringLiteral(
    "die Datei (mit %1-wal und %1-shm, falls vorhanden) sichern; dann die Datenbank aus einer Datensicherung "
    "zurückholen oder vom Support prüfen lassen.");

}  // namespace

// While such an object lives, a statement that meets a lock fails at once instead of waiting.
// Success is noted in m_gesetzt, so that the destructor only undoes a change that was made.
TFmSQLLib::OhneWarten::OhneWarten()
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        return;
    QSqlQuery query(FmSQLLib->database());
    m_gesetzt = query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
}

// Sets the same timeout that Connect configures, not a remembered earlier value. The database is
// looked up again because it may have been closed, or the library object destroyed, in the
// meantime.
TFmSQLLib::OhneWarten::~OhneWarten()
{
    if (!m_gesetzt || !FmSQLLib || !FmSQLLib->isOpen())
        return;
    QSqlQuery query(FmSQLLib->database());
    query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs));
}

TFmSQLLib::TFmSQLLib(QObject* parent) : QObject(parent)
{
    m_pruefTimer.setInterval(kPruefIntervallMs);
    // Each tick asks the condition given to PruefeDateiSpaeter and waits for the next one while it
    // says no; without a condition the first tick runs the check.
    connect(&m_pruefTimer, &QTimer::timeout, this, [this] {
        if (m_pruefBereit && !m_pruefBereit())
            return;
        // Timer and condition are reset before the check, so that it runs once per request and a
        // receiver of the damage signal can already schedule a new one.
        m_pruefTimer.stop();
        m_pruefBereit = nullptr;
        PruefeDatei();
    });
    const QString name = QLatin1String(kConnectionName);
    // A connection that already exists under this name is used but not owned: the destructor then
    // neither closes nor removes it.
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        m_eigeneVerbindung = true;
    }
}

TFmSQLLib::~TFmSQLLib()
{
    if (FmSQLLib == this)
        FmSQLLib = nullptr;
    m_wal.close();
    if (!m_eigeneVerbindung)
        return;
    {
        // The inner block ends the life of this handle before removeDatabase, which Qt requires; a
        // handle still alive there would make it warn that the connection is in use.
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kConnectionName));
}

// The false keeps Qt from opening the connection as a side effect of fetching the handle; opening
// is left to Connect.
QSqlDatabase TFmSQLLib::database() const { return QSqlDatabase::database(QLatin1String(kConnectionName), false); }

bool TFmSQLLib::isOpen() const { return database().isOpen(); }

// Returns an empty path while the tools library or its database folder is not set; Connect turns
// that into its own error.
QString TFmSQLLib::datenbankDatei() const
{
    if (!FmToolsLib || FmToolsLib->strSQLPfad.isEmpty())
        return {};
    return QDir(FmToolsLib->strSQLPfad).filePath(QLatin1String(kDateiName));
}

// Asks the connection for the mode really in force. The result is empty when the database is
// closed or the query fails, and in lower case so that it can be compared with "wal".
QString TFmSQLLib::journalMode() const
{
    if (!isOpen())
        return {};
    QString fehler;
    return pragma(database(), QStringLiteral("PRAGMA journal_mode"), fehler).toString().toLower();
}

// The file as messages name it: the full path with native separators, or the bare file name while
// no folder is set.
QString TFmSQLLib::dateiText() const
{
    const QString datei = datenbankDatei();
    return datei.isEmpty() ? QLatin1String(kDateiName) : QDir::toNativeSeparators(datei);
}

void TFmSQLLib::pruefeOffen() const
{
    if (!isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank %1 ist nicht geöffnet.").arg(dateiText()));
}

// `fehler` is the opening of the message, to which the driver's text is added after a colon.
// Damage is reported first, but the exception follows in either case, so callers never continue
// after a failed statement.
void TFmSQLLib::fuehreAus(const QString& sql, const QString& fehler)
{
    QSqlQuery query(database());
    if (!query.exec(sql)) {
        pruefeFehler(query.lastError());
        throw platform::Error(QStringLiteral("%1: %2").arg(fehler, fehlerText(query.lastError())));
    }
}

// The counter is static and so shared by all instances: a number is never used twice, and the
// first one is 1. PruefeWalKopf compares it with the number its file handle was opened under.
void TFmSQLLib::neueVerbindungsNummer()
{
    static quint64 zaehler = 0;
    m_verbindungsNummer = ++zaehler;
    m_wal.close();  // the WAL file may go with the connection
}

// Only these two codes count as damage. An error without a numeric code does not, since its -1
// matches neither.
bool TFmSQLLib::istBeschaedigung(const QSqlError& error)
{
    const int code = primaererCode(error);
    return code == kSqliteCorrupt || code == kSqliteNotADb;
}

// Covers locks, input/output trouble, a full disk and a file that cannot be opened, which can pass
// without a change to the data. Extended codes count with their primary one: 261 has the low byte
// 5 and is treated as busy.
bool TFmSQLLib::istVoruebergehend(const QSqlError& error)
{
    switch (primaererCode(error)) {
    case kSqliteBusy:
    case kSqliteLocked:
    case kSqliteIoErr:
    case kSqliteFull:
    case kSqliteCantOpen:
    case kSqliteProtocol: return true;
    default: return false;
    }
}

// True means that the error is damage, whether it is reported now or was known before; false
// leaves the error to the caller.
bool TFmSQLLib::pruefeFehler(const QSqlError& error)
{
    if (!istBeschaedigung(error))
        return false;
    meldeBeschaedigung(fehlerText(error));
    return true;
}

QString TFmSQLLib::beschaedigtText(const QString& grund) const
{
    // Path and reason go in with a single arg() call, which does not search inserted text again;
    // with chained calls a "%2" inside the path would be taken for a placeholder. kWasTun is
    // filled separately for the same reason.
    return QStringLiteral("Die Datenbank %1 ist beschädigt: %2. Ab jetzt werden keine Meldungen mehr gespeichert "
                          "oder an die Cloud gesendet; das BMA Log nennt jede. Bitte die Wartung unterbrechen, das "
                          "Programm beenden und ")
               .arg(dateiText(), grund)
        + kWasTun.arg(dateiText());
}

void TFmSQLLib::meldeBeschaedigung(const QString& grund)
{
    // Only the first finding is reported, so a series of failing statements does not bring up a
    // message for each one.
    if (istBeschaedigt())
        return;
    // Recorded before the signal goes out, so that its receivers already find the reason in place.
    // An empty reason is replaced so that the message still names something.
    m_schaden = grund.isEmpty() ? QStringLiteral("unbekannter Fehler") : grund;
    qCWarning(lcSql).noquote() << QStringLiteral("database %1 is damaged: %2").arg(dateiText(), m_schaden);
    const QString text = beschaedigtText(m_schaden);
    emit beschaedigt(text);
    // Shown from the event loop: the statement may run inside the serial handler.
    QTimer::singleShot(0, this, [text] { platform::showMessage(platform::DialogKind::Fehler, text); });
}

// Returns false only for damage. A closed database or a check that could not run, for instance
// because of a lock, gives true and says nothing about the file.
bool TFmSQLLib::PruefeDatei()
{
    if (!isOpen())
        return true;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
        if (pruefeFehler(query.lastError()))
            return false;
        qCWarning(lcSql).noquote()
            << QStringLiteral("file check of %1 failed: %2").arg(dateiText(), fehlerText(query.lastError()));
        return true;
    }
    // A healthy file yields the single row "ok". Otherwise a row can hold several lines, and those
    // starting with "*** " are headings: a row with one heading and two findings adds two entries.
    // Three findings are enough for the message, so reading stops there.
    QStringList befund;
    while (query.next() && befund.size() < 3) {
        for (const QString& zeile : query.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!zeile.startsWith(QLatin1String("*** ")) && befund.size() < 3)
                befund << zeile.trimmed();
        }
    }
    query.finish();
    // The list must consist of exactly this entry. Everything else counts as damage, also an empty
    // list, for which meldeBeschaedigung puts in its substitute reason.
    if (befund == QStringList{QStringLiteral("ok")})
        return true;
    meldeBeschaedigung(befund.join(QStringLiteral("; ")));
    return false;
}

// The first look at the condition comes one timer interval after this call. A further call before
// the check has run replaces the condition and starts the interval anew, so at most one check is
// pending.
void TFmSQLLib::PruefeDateiSpaeter(std::function<bool()> bereit)
{
    m_pruefBereit = std::move(bereit);
    m_pruefTimer.start();
}

// Looks at the WAL file directly, without going through SQLite, and returns false only when the
// header fails the test in both attempts. A closed database or a missing or empty WAL file gives
// true.
bool TFmSQLLib::PruefeWalKopf()
{
    if (!isOpen())
        return true;
    // Kept open for the connection: a check after every stored event is one read.
    if (m_walNummer != m_verbindungsNummer || !m_wal.isOpen()) {
        m_wal.close();
        // SQLite puts the WAL beside the database under the same name with "-wal" added.
        m_wal.setFileName(datenbankDatei() + QStringLiteral("-wal"));
        if (!m_wal.open(QIODevice::ReadOnly))
            return true;  // no WAL file (yet): nothing that could be lost
        // Noted only after a successful open; while there is no WAL file, the next call tries
        // again.
        m_walNummer = m_verbindungsNummer;
    }
    // An empty WAL has no header to test, so without this line it would be reported as damage.
    if (m_wal.size() == 0)
        return true;
    // A second read rules out one that met another program rewriting the header.
    for (int versuch = 0; versuch < 2; ++versuch) {
        // The handle stays open between calls and keeps its position; without this step the next
        // read would begin behind the header.
        m_wal.seek(0);
        if (walKopfGueltig(m_wal.read(kWalKopfBytes)))
            return true;
    }
    meldeBeschaedigung(
        QStringLiteral("der Kopf der WAL-Datei %1 ist ungültig").arg(QDir::toNativeSeparators(m_wal.fileName())));
    return false;
}

// Opens the file in fixed steps: close the old state, open, probe with a first read, switch to
// WAL, demand synchronous FULL. Any failure throws platform::Error and leaves the connection
// closed; only a refused WAL mode is tolerated. It creates no tables, which is left to
// CheckTabellen and CheckFelder.
void TFmSQLLib::Connect()
{
    const QString datei = datenbankDatei();
    if (datei.isEmpty())
        throw platform::Error(QStringLiteral("Die Datenbank %1 kann nicht geöffnet werden: "
                                             "der Datenbankordner ist nicht gesetzt.")
                                  .arg(QLatin1String(kDateiName)));

    // Damage belongs to the file opened before; a new attempt starts without it and with a new
    // connection number, which also drops the old WAL handle.
    m_schaden.clear();
    neueVerbindungsNummer();
    QSqlDatabase db = database();
    // Closes the connection and returns the error instead of throwing it, so that each place of
    // use shows its own throw.
    const auto scheitern = [&](const QString& grund) {
        db.close();
        return platform::Error(QStringLiteral("Die Datenbank %1 kann nicht geöffnet werden: %2")
                                   .arg(QDir::toNativeSeparators(datei), grund));
    };
    if (!db.isValid())
        throw scheitern(QStringLiteral("der SQLite-Treiber ist nicht verfügbar."));

    // Qt applies a new file name and new connect options only at the next open, so an open
    // connection has to be closed first.
    db.close();
    db.setDatabaseName(QString());
    db.setDatabaseName(datei);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    // SQLite creates a missing file here, but not a missing folder. A new file passes the probe
    // below with a count of 0.
    if (!db.open())
        throw scheitern(fehlerText(db.lastError()));

    // SQLite reads the file only when a statement needs it; a file that is
    // no database, or a folder in its place, shows up here.
    QString grund;
    bool beschaedigt = false;
    {
        // The inner block ends the statement before the connection may be closed below; the result
        // leaves it in grund and beschaedigt.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next()) {
            grund = fehlerText(probe.lastError());
            beschaedigt = istBeschaedigung(probe.lastError());
        }
    }
    // Does not go through meldeBeschaedigung: the exception already carries the text to the
    // caller, so the signal and a second message would only repeat it.
    if (beschaedigt) {
        // The start step shows this text; the file stays as it is.
        m_schaden = grund;
        qCWarning(lcSql).noquote()
            << QStringLiteral("database %1 is damaged: %2").arg(QDir::toNativeSeparators(datei), grund);
        db.close();
        throw platform::Error(QStringLiteral("Die Datenbank %1 ist beschädigt und kann nicht geöffnet werden: %2. "
                                             "Bitte das Programm beenden und ")
                                  .arg(QDir::toNativeSeparators(datei), grund)
                              + kWasTun.arg(QDir::toNativeSeparators(datei)));
    }
    // A null reason means that the probe succeeded. A failure without any text still throws, with
    // the substitute wording.
    if (!grund.isNull())
        throw scheitern(grund.isEmpty() ? QStringLiteral("unbekannter Fehler") : grund);

    // WAL stays set in the file. Where it cannot be had (no shared memory on
    // the file system, another program holding the file) the rollback journal
    // keeps the data just as durable.
    QString walFehler;
    pragma(db, QStringLiteral("PRAGMA journal_mode=WAL"), walFehler);
    const QString modus = journalMode();
    if (modus != QLatin1String("wal")) {
        QString warnung = QStringLiteral("database %1 stays in journal mode %2, not wal")
                              .arg(QDir::toNativeSeparators(datei), modus.isEmpty() ? QStringLiteral("?") : modus);
        if (!walFehler.isEmpty())
            warnung += QStringLiteral(": ") + walFehler;
        qCWarning(lcSql).noquote() << warnung;
    }

    // Per connection: every commit waits until the file system has it.
    QString syncFehler;
    pragma(db, QStringLiteral("PRAGMA synchronous=FULL"), syncFehler);
    // Setting the value returns no row, so it is read back; SQLite reports FULL as 2. Unlike a
    // missing WAL mode, any other value ends the attempt, because commits would then not have the
    // durability the program relies on.
    const QVariant sync = pragma(db, QStringLiteral("PRAGMA synchronous"), syncFehler);
    if (sync.isNull() || sync.toInt() != 2)
        throw scheitern(
            QStringLiteral("der Synchronmodus FULL lässt sich nicht setzen%1")
                .arg(syncFehler.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(syncFehler)));
}

// The new number comes first because it closes the WAL handle: when the last connection closes,
// SQLite deletes the WAL file, which an open handle can prevent on Windows. A recorded damage
// stays until the next Connect.
void TFmSQLLib::Disconnect()
{
    neueVerbindungsNummer();
    QSqlDatabase db = database();
    db.close();
}

// Does nothing on a closed database, whereas CheckFelder throws. Tables that exist are left as
// they are, whatever their columns, so after a failure halfway a new run continues with those
// still missing.
void TFmSQLLib::CheckTabellen()
{
    if (!isOpen())
        return;
    for (const Tabelle& tabelle : schema()) {
        const QString name = QLatin1String(tabelle.name);
        if (PruefeTabelle(name))
            continue;
        fuehreAus(
            createTableText(tabelle),
            QStringLiteral("Die Tabelle %1 kann in der Datenbank %2 nicht angelegt werden").arg(name, dateiText()));
    }
}

// Can be repeated at every start: present columns are skipped and present indexes left alone. It
// needs the tables from CheckTabellen, because ALTER TABLE on a missing one fails and throws.
void TFmSQLLib::CheckFelder()
{
    pruefeOffen();
    for (const Nachtrag& nachtrag : kNachtraege) {
        const QString tabelle = QLatin1String(nachtrag.tabelle);
        const QString spalte = QLatin1String(nachtrag.spalte);
        if (PruefeAufFeld(tabelle, spalte))
            continue;
        fuehreAus(QStringLiteral("ALTER TABLE %1 ADD %2 %3").arg(tabelle, spalte, QLatin1String(nachtrag.typ)),
                  QStringLiteral("Die Spalte %1 der Tabelle %2 kann in der Datenbank %3 nicht angelegt werden")
                      .arg(spalte, tabelle, dateiText()));
        // Right after ArtDerAnlage is added, it is NULL in every existing row, and this sets it to
        // 1. In a database whose table was created from schema() the column is there from the
        // start, and the step is passed over.
        if (nachtrag.anlagenStatusDanach)
            CheckAnlagenStatus();
    }
    // Must follow the loop above, since an index can only be created on columns that exist.
    for (const Index& index : kIndizes) {
        const QString name = QLatin1String(index.name);
        const QString tabelle = QLatin1String(index.tabelle);
        fuehreAus(
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(name, tabelle, QLatin1String(index.spalten)),
            QStringLiteral("Der Index %1 der Tabelle %2 kann in der Datenbank %3 nicht angelegt werden")
                .arg(name, tabelle, dateiText()));
    }
}

// Touches only rows where the value is NULL, so kinds already set survive and a second call
// changes nothing.
void TFmSQLLib::CheckAnlagenStatus()
{
    pruefeOffen();
    QSqlQuery query(database());
    const bool bereit = query.prepare(QStringLiteral("Update Wartung set ArtDerAnlage = :ArtDerAnlage where ArtDerAnlage is null"));
    if (bereit)
        query.bindValue(QStringLiteral(":ArtDerAnlage"), 1);
    // When prepare fails, exec is not tried and lastError still holds the reason from prepare.
    if (!bereit || !query.exec())
        throw platform::Error(QStringLiteral("Die Art der Anlage kann in der Datenbank %1 nicht gesetzt werden: %2")
                                  .arg(dateiText(), fehlerText(query.lastError())));
}

// Compares without regard to case, as SQLite does for table names, first with the plain name and
// then with "dbo." before it: "Wartung" is found as "WARTUNG" or "dbo.wartung". Views do not
// count, and a closed database gives false.
bool TFmSQLLib::PruefeTabelle(const QString& tabelle)
{
    const QStringList vorhanden = database().tables(QSql::Tables);
    const QString gesucht = tabelle.toUpper();
    for (const QString& name : vorhanden) {
        if (name.toUpper() == gesucht)
            return true;
    }
    const QString mitSchema = (QStringLiteral("dbo.") + tabelle).toUpper();
    for (const QString& name : vorhanden) {
        if (name.toUpper() == mitSchema)
            return true;
    }
    return false;
}

bool TFmSQLLib::PruefeAufFeld(const QString& tabelle, const QString& feld)
{
    // Qt returns an empty record for a table that does not exist, so the answer is then false as
    // for a missing column.
    const QSqlRecord spalten = database().record(tabelle);
    const QString gesucht = feld.toUpper();
    // The first column (SatzID) is never compared.
    for (int i = 1; i < spalten.count(); ++i) {
        if (spalten.fieldName(i).toUpper() == gesucht)
            return true;
    }
    return false;
}

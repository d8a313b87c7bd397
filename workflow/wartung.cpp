#include "workflow/wartung.h"

#include "workflow/recordmodel.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/rohdaten.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

TFmWartung* FmWartung = nullptr;


namespace {

// Declared widths of the text columns; longer texts are stored cut.
constexpr int kBreite = 40;
constexpr int kBreiteProjekt = 80;

const QString kMelderAusgeloest = QStringLiteral("Melder ausgelöst : ");
const QString kReportDatei = QStringLiteral("Melder_Ausgeloest.fr3");

using db::cut;
using db::prepared;
using db::run;

// Runs a handler; an error ends it and is shown in the error dialog.
template <typename F>
void handle(F&& f)
{
    try {
        f();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message());
    }
}

void call(const std::function<void()>& f)
{
    if (f)
        f();
}

int panelCode() { return FmSystemLib ? FmSystemLib->intGewBMZIndex : 0; }
QString mandantID() { return FmMandantlib ? FmMandantlib->strMandantID : QString(); }
QString technikerNr() { return FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString(); }
QString appVersion() { return FmSystemLib ? FmSystemLib->strAppVersion : QString(); }

void bmaLogZeile(const QString& line)
{
    if (FmBMA_Log)
        FmBMA_Log->appendLine(line);
}

// The panel's texts come in the fixed forms of the report step; where one
// does not parse, the computer's date or time stands in.
QDate meldeDatum(const QString& text, const QDateTime& now)
{
    const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
    return date.isValid() ? date : now.date();
}

QTime meldeZeit(const QString& text, const QDateTime& now)
{
    QTime time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm"));
    return time.isValid() ? time : QTime(now.time().hour(), now.time().minute(), now.time().second());
}

// A time of day is stored on the empty date, as the date columns expect.
const QDate kLeeresDatum(1899, 12, 30);

} // namespace

TFmWartung::SendeSperre::SendeSperre(TFmWartung* wartung) : m_wartung(wartung)
{
    if (!m_wartung)
        return;
    if (m_wartung->m_sendDepth++ == 0) {
        m_wartung->m_enabledBeforeSend.clear();
        for (QAction* action : m_wartung->toolBar->actions()) {
            m_wartung->m_enabledBeforeSend << action->isEnabled();
            action->setEnabled(false);
        }
    }
}

TFmWartung::SendeSperre::~SendeSperre()
{
    if (!m_wartung || --m_wartung->m_sendDepth > 0)
        return;
    const QList<QAction*> actions = m_wartung->toolBar->actions();
    for (qsizetype i = 0; i < actions.size() && i < m_wartung->m_enabledBeforeSend.size(); ++i)
        actions[i]->setEnabled(m_wartung->m_enabledBeforeSend[i]);
}

TFmWartung::TFmWartung(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Wartung"));
    // No border icons: the window is left through its two commands only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(1180, 720);

    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto add = [this](const QString& caption, auto slot) {
        QAction* action = toolBar->addAction(caption);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    actWartungStarten = add(QStringLiteral("Wartung starten"), [this] { WartungStarten(); });
    actWartungUnterbrechen = add(QStringLiteral("Wartung unterbrechen"), [this] { WartungUnterbrechen(); });
    actWartungBeenden = add(QStringLiteral("Wartung beenden"), [this] { WartungBeenden(); });
    actBMALog = add(QStringLiteral("BMA Log"), [] {
        if (FmBMA_Log)
            platform::execModal(*FmBMA_Log);
    });
    actCloudLog = add(QStringLiteral("Cloud Log"), [] {
        if (FmJson_Log)
            platform::execModal(*FmJson_Log);
    });
    actLoeschen = add(QStringLiteral("Löschen E- Funktion"), [] {});
    actFirebaseLog = add(QStringLiteral("Firebase Log"), [this] { call(onFirebaseLog); });
    actMQTTLog = add(QStringLiteral("MQTT Log"), [] {});
    actDrucken = add(QStringLiteral("Drucken /Export"), [this] { DruckenExport(); });

    m_wartungModel = new RecordTableModel(
        {
            {QStringLiteral("Objekt"), QStringLiteral("ProjektName")},
            {QStringLiteral("Vertrags Nr."), QStringLiteral("VertragsNr")},
            {QStringLiteral("Anlagen Nr."), QStringLiteral("AnlagenNr")},
            {QStringLiteral("Hersteller"), QStringLiteral("sHersteller")},
            {QStringLiteral("Anlagentyp"), QStringLiteral("sAnlageTyp")},
            {QStringLiteral("Techniker ID"), QStringLiteral("TechnikerID")},
            {QStringLiteral("Status"), QStringLiteral("WartungStatus")},
        },
        this);
    m_detailModel = new RecordTableModel(RecordTableModel::melderSpalten()
                                             << RecordTableModel::Column{QStringLiteral("Zusatz"), QStringLiteral("Zusatz")}
                                             << RecordTableModel::Column{QStringLiteral("TageDiff"), QStringLiteral("TageDiff")}
                                             << RecordTableModel::Column{QStringLiteral("MinDiff"), QStringLiteral("MinDiff")},
                                         this);

    const auto grid = [this](RecordTableModel* model) {
        QTableView* view = model->createGrid(this);
        // Keys reach the window before the grids.
        view->installEventFilter(this);
        return view;
    };
    gridWartung = grid(m_wartungModel);
    gridWartung->setFixedHeight(90);
    gridDetail = grid(m_detailModel);
    toolBar->installEventFilter(this);

    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    m_status = new QLabel(statusBar);
    statusBar->addWidget(m_status, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar);
    layout->addWidget(gridWartung);
    layout->addWidget(gridDetail, 1);
    layout->addWidget(statusBar);
}

TFmWartung::~TFmWartung()
{
    if (FmWartung == this)
        FmWartung = nullptr;
}

QDateTime TFmWartung::now() const
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()));
}

void TFmWartung::setzeFlags(std::optional<bool> wartungStart, std::optional<bool> melderTest,
                            std::optional<bool> melderSenden)
{
    if (!FmBMALib)
        return;
    if (wartungStart)
        FmBMALib->bWartungStartJN = *wartungStart;
    if (melderTest)
        FmBMALib->bMelderTest = *melderTest;
    if (melderSenden)
        FmBMALib->bMelderSenden = *melderSenden;
    call(empfaenger.flagsChanged);
}

// ---------------------------------------------------------------------------
// Creating, continuing and showing

void TFmWartung::NeueWartung(const QString& sProjektVertragNr, const QString& sPojektAnlagenNr,
                             const QString& sProjektBez, const QString& sHersteller, const QString& sAnlagenTyp,
                             int iHersteller, int iAnlagenTyp, int iDruckerTyp)
{
    handle([&] {
        const QString dsn = TFmToolsLib::HoleGuid();
        sSatzDSN = dsn;

        bmaLogZeile(QStringLiteral("Test Melder beendet."));
        bmaLogZeile(QString());
        bmaLogZeile(QStringLiteral("App Version ") + appVersion());

        if (FmSystemLib)
            FmSystemLib->SetzeBMZ(iHersteller, iAnlagenTyp, iDruckerTyp);

        QSqlQuery insert = prepared(QStringLiteral(
            "Insert into Wartung (DSN, MandantDSN, MandantName, VertragsNr, AnlagenNr, ProjektName, TechnikerID, "
            "sHersteller, sAnlageTyp, iHersteller, iAnlagenTyp, AnlageDatum, WartungStatus, CloudStatus, "
            "BeginGesendet, EndeGesendet, PauseGesendet, WiederAudGesendet, DruckerTyp) "
            "values (:DSN, :MandantDSN, :MandantName, :VertragsNr, :AnlagenNr, :ProjektName, :TechnikerID, "
            ":sHersteller, :sAnlageTyp, :iHersteller, :iAnlagenTyp, :AnlageDatum, 0, 0, 0, 0, 0, 0, :DruckerTyp)"));
        insert.bindValue(QStringLiteral(":DSN"), dsn);
        insert.bindValue(QStringLiteral(":MandantDSN"), cut(FmMandantlib ? FmMandantlib->strSatzDSN : QString(), kBreite));
        insert.bindValue(QStringLiteral(":MandantName"),
                         cut(FmMandantlib ? FmMandantlib->strFirmaName : QString(), kBreiteProjekt));
        insert.bindValue(QStringLiteral(":VertragsNr"), cut(sProjektVertragNr, kBreite));
        insert.bindValue(QStringLiteral(":AnlagenNr"), cut(sPojektAnlagenNr, kBreite));
        insert.bindValue(QStringLiteral(":ProjektName"), cut(sProjektBez, kBreiteProjekt));
        insert.bindValue(QStringLiteral(":TechnikerID"), cut(technikerNr(), kBreite));
        insert.bindValue(QStringLiteral(":sHersteller"), cut(sHersteller, kBreite));
        insert.bindValue(QStringLiteral(":sAnlageTyp"), cut(sAnlagenTyp, kBreite));
        insert.bindValue(QStringLiteral(":iHersteller"), iHersteller);
        insert.bindValue(QStringLiteral(":iAnlagenTyp"), iAnlagenTyp);
        insert.bindValue(QStringLiteral(":AnlageDatum"), db::dateTimeText(QDateTime(now().date(), QTime(0, 0))));
        insert.bindValue(QStringLiteral(":DruckerTyp"), iDruckerTyp);
        run(insert);
        strTmpWartungsDSN = dsn;
        ladeWartung();

        // The acknowledgement runs SchreibeWartungStart before the call returns.
        if (FmCloudAPI)
            FmCloudAPI->Wartung_Start_Senden(sProjektVertragNr, sPojektAnlagenNr, mandantID(), QStringLiteral("920"),
                                             technikerNr());

        m_detailNachMID = false;
        ladeDetails();
        setzeFlags(std::nullopt, std::nullopt, true);
        // A new maintenance starts with an empty line buffer.
        if (FmBMALib)
            FmBMALib->LeereZeilenpuffer();

        actWartungUnterbrechen->setEnabled(false);
        actWartungBeenden->setEnabled(false);
        WartungStarten();
        schreibeStatuszeile();
        zeige();
    });
}

void TFmWartung::WartungWiederaufnahme(const QString& sWiederSatzDSN)
{
    handle([&] { fortsetzen(sWiederSatzDSN, true); });
}

void TFmWartung::BearbeiteWartung(const QString& sBearbDSN)
{
    handle([&] { fortsetzen(sBearbDSN, false); });
}

void TFmWartung::fortsetzen(const QString& dsn, bool mitPruefung)
{
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), dsn);
    run(select);
    // Only a stored, not yet ended maintenance can be continued.
    if (!select.next() || db::readInt(select.value(QStringLiteral("WartungStatus"))) == 2)
        return;
    const int druckerTyp = db::readInt(select.value(QStringLiteral("DruckerTyp")));
    const int iHersteller = db::readInt(select.value(QStringLiteral("iHersteller")));
    const int iAnlagenTyp = db::readInt(select.value(QStringLiteral("iAnlagenTyp")));

    if (mitPruefung) {
        if (FmCloudAPI)
            FmCloudAPI->CloudAnMeldung(db::readText(select.value(QStringLiteral("VertragsNr"))),
                                       db::readText(select.value(QStringLiteral("AnlagenNr"))), QStringLiteral("900"));
        bmaLogZeile(QStringLiteral("App VErsion ") + appVersion());
    }
    if (FmSystemLib)
        FmSystemLib->SetzeBMZ(iHersteller, iAnlagenTyp, druckerTyp);

    sSatzDSN = dsn;
    strTmpWartungsDSN = dsn;
    if (mitPruefung) {
        // The resumption is stored with its time, so the history can report it to the cloud.
        QSqlQuery wieder = prepared(QStringLiteral(
            "Update Wartung set WiederAufWartung = :Wieder, WiederAudGesendet = 0 where DSN = :DSN"));
        wieder.bindValue(QStringLiteral(":Wieder"), db::dateTimeText(now()));
        wieder.bindValue(QStringLiteral(":DSN"), dsn);
        run(wieder);
    }
    ladeWartung();
    m_detailNachMID = true;
    ladeDetails();

    // The message ids go on after the newest stored event, unless this run
    // has already numbered detector messages.
    QSqlQuery letzte = prepared(QStringLiteral(
        "Select MITID_Cloud from WartDetail where WartungDSN = :DSN order by SatzID desc limit 1"));
    letzte.bindValue(QStringLiteral(":DSN"), dsn);
    run(letzte);
    const int v = letzte.next() ? db::readInt(letzte.value(QStringLiteral("MITID_Cloud"))) + 1 : 1;
    if (FmCloudAPI && FmCloudAPI->intMIDCounter == 0)
        FmCloudAPI->intMIDCounter = v;

    setzeFlags(std::nullopt, std::nullopt, true);
    call(onZettlerVorbereiten);
    WartungStarten();
    schreibeStatuszeile();
    zeige();
}

void TFmWartung::zeige()
{
    bFtpJN = HoleDateiUpload() == 1;
    m_verlassen = false;
    platform::execModal(*this);
}

void TFmWartung::verlassen()
{
    m_verlassen = true;
    done(QDialog::Accepted);
}

int TFmWartung::HoleDateiUpload()
{
    int result = 0;
    handle([&] {
        QSqlQuery select = prepared(QStringLiteral("Select ftpServer from Anlagen_BMA_Setting order by SatzID limit 1"));
        run(select);
        if (select.next() && !db::readText(select.value(QStringLiteral("ftpServer"))).trimmed().isEmpty())
            result = 1;
    });
    return result;
}

// ---------------------------------------------------------------------------
// Start, pause, end

void TFmWartung::WartungStarten()
{
    if (sendetGerade())
        return;
    actWartungUnterbrechen->setEnabled(true);
    actWartungBeenden->setEnabled(true);
    actWartungStarten->setEnabled(false);
    if (FmCloudAPI)
        FmCloudAPI->SetzeParameter();
    setzeFlags(true, false, std::nullopt);
    oeffnePanelPort();
}

void TFmWartung::oeffnePanelPort()
{
    const int code = panelCode();
    try {
        if (FmBMALib)
            FmBMALib->SetzeComPort();
        if (code == 51) {
            call(empfaenger.openConverterPort);
        } else if (code == 22) {
            call(empfaenger.openEspaPort);
        } else if (FmBMALib && FmBMALib->nrComm1) {
            if (!FmBMALib->nrComm1->isOpen())
                FmBMALib->nrComm1->open();
            if (code == 50)
                call(empfaenger.startUsi4Timer);
        }
    } catch (const platform::Error& e) {
        // The maintenance stays open; "Wartung starten" tries the port again.
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        actWartungStarten->setEnabled(true);
    }
}

void TFmWartung::schliessePanelPort(bool allePorts)
{
    const int code = panelCode();
    if (code == 50)
        call(empfaenger.stopUsi4Timer);
    const bool shared = allePorts || (code != 51 && code != 22);
    if (shared && FmBMALib && FmBMALib->nrComm1 && FmBMALib->nrComm1->isOpen())
        FmBMALib->nrComm1->close();
    if (allePorts || code == 51)
        call(empfaenger.closeConverterPort);
    if (allePorts || code == 22)
        call(empfaenger.closeEspaPort);
}

void TFmWartung::WartungUnterbrechen()
{
    if (sendetGerade())
        return;
    handle([&] {
        schliessePanelPort(true);
        setzeFlags(false, std::nullopt, std::nullopt);
        // The pause is stored with its time, so the history can report it to the cloud.
        QSqlQuery update = prepared(QStringLiteral(
            "Update Wartung set WartungStatus = 1, PauseWartung = :Pause, PauseGesendet = 0 where DSN = :DSN"));
        update.bindValue(QStringLiteral(":Pause"), db::dateTimeText(now()));
        update.bindValue(QStringLiteral(":DSN"), sSatzDSN);
        run(update);
        ladeWartung();
    });
    verlassen();
}

void TFmWartung::WartungBeenden()
{
    if (sendetGerade())
        return;
    handle([&] {
        QSqlQuery update = prepared(
            QStringLiteral("Update Wartung set WartungStatus = 2, EndeWartung = :Ende where DSN = :DSN"));
        update.bindValue(QStringLiteral(":Ende"), db::dateTimeText(now()));
        update.bindValue(QStringLiteral(":DSN"), sSatzDSN);
        run(update);

        schliessePanelPort(false);
        setzeFlags(false, std::nullopt, std::nullopt);

        // The end message only when the cloud has confirmed every detector;
        // whatever fails here leaves the end message unsent.
        try {
            if (CheckCloudEintraege() == 0 && FmCloudAPI) {
                QSqlQuery select = prepared(QStringLiteral("Select VertragsNr, AnlagenNr from Wartung where DSN = :DSN"));
                select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
                run(select);
                if (select.next()) {
                    SendeSperre sperre(this);
                    FmCloudAPI->Wartung_Ende_Senden(db::readText(select.value(QStringLiteral("VertragsNr"))),
                                                    db::readText(select.value(QStringLiteral("AnlagenNr"))),
                                                    mandantID(), QStringLiteral("950"), technikerNr());
                }
            }
        } catch (const std::exception&) {
        }

        const int upload = FmSystemLib ? FmSystemLib->iDatenUpload : 0;
        if (upload == 1)
            LadeDateiFtp();
        else if (upload == 2)
            LadeDateiCloud();

        QSqlQuery select = prepared(QStringLiteral("Select EndeGesendet from Wartung where DSN = :DSN"));
        select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
        run(select);
        if (select.next() && db::readInt(select.value(QStringLiteral("EndeGesendet"))) == 1) {
            QSqlQuery fertig = prepared(
                QStringLiteral("Update Wartung set CloudStatus = 1, WartungStatus = 2 where DSN = :DSN"));
            fertig.bindValue(QStringLiteral(":DSN"), sSatzDSN);
            run(fertig);
        }
        ladeWartung();
    });
    verlassen();
}

int TFmWartung::CheckCloudEintraege()
{
    QSqlQuery count = prepared(QStringLiteral(
        "Select count(*) as Anzahl from WartDetail where WartungDSN = :DSN and coalesce(ClaudStatus, 0) = 0"));
    count.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(count);
    return count.next() ? db::readInt(count.value(QStringLiteral("Anzahl"))) : 0;
}

void TFmWartung::LadeDateiFtp() { call(onLadeDateiFtp); }

void TFmWartung::LadeDateiCloud() { call(onLadeDateiCloud); }

// ---------------------------------------------------------------------------
// Writers

void TFmWartung::SchreibeSatz(const QString& sMeldDatum, const QString& sMeldUhrzeit, const QString& sMeldCounter,
                              const QString& sMeldEreignis, const QString& sMeldMelderNr, const QString& sMeldGruppe,
                              const QString& sMeldText)
{
    if (sSatzDSN.isEmpty())
        return;
    handle([&] {
        QSqlQuery wartung = prepared(QStringLiteral("Select MandantDSN from Wartung where DSN = :DSN"));
        wartung.bindValue(QStringLiteral(":DSN"), sSatzDSN);
        run(wartung);
        const QString mandantDSN = wartung.next() ? db::readText(wartung.value(QStringLiteral("MandantDSN"))) : QString();

        const QDateTime jetzt = now();
        QSqlQuery insert = prepared(QStringLiteral(
            "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
            "Melder, MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :WartungDSN, :MadantDSN, :MelderDatum, "
            ":MelderUhrzeit, :Ereignis, :Gruppe, :Melder, :MelderText, 0, :MITID_Cloud)"));
        insert.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleGuid());
        insert.bindValue(QStringLiteral(":WartungDSN"), sSatzDSN);
        insert.bindValue(QStringLiteral(":MadantDSN"), cut(mandantDSN, kBreite));
        insert.bindValue(QStringLiteral(":MelderDatum"),
                         db::dateTimeText(QDateTime(meldeDatum(sMeldDatum, jetzt), QTime(0, 0))));
        insert.bindValue(QStringLiteral(":MelderUhrzeit"),
                         db::dateTimeText(QDateTime(kLeeresDatum, meldeZeit(sMeldUhrzeit, jetzt))));
        insert.bindValue(QStringLiteral(":Ereignis"), cut(sMeldEreignis, kBreite));
        insert.bindValue(QStringLiteral(":Gruppe"), cut(sMeldGruppe, kBreite));
        insert.bindValue(QStringLiteral(":Melder"), cut(sMeldMelderNr, kBreite));
        insert.bindValue(QStringLiteral(":MelderText"), cut(sMeldText, kBreite));
        insert.bindValue(QStringLiteral(":MITID_Cloud"), sMeldCounter.trimmed().toInt());
        run(insert);
        ladeDetails();
        schreibeStatuszeile();
    });
}

void TFmWartung::SchreibeJsonSatz(const QString& sMiteilungsID)
{
    bool ok = false;
    const int mid = sMiteilungsID.trimmed().toInt(&ok);
    if (!ok)
        return;
    handle([&] {
        // The answer belongs to the newest event sent under this id: ids
        // repeat after 790 events and after a resume, and an older row that
        // was never confirmed must stay unconfirmed.
        QSqlQuery update = prepared(QStringLiteral(
            "Update WartDetail set ClaudStatus = 1 where SatzID = (Select SatzID from WartDetail "
            "where WartungDSN = :WartungDSN and MITID_Cloud = :MITID order by SatzID desc limit 1) "
            "and coalesce(ClaudStatus, 0) = 0"));
        update.bindValue(QStringLiteral(":WartungDSN"), strTmpWartungsDSN);
        update.bindValue(QStringLiteral(":MITID"), mid);
        run(update);
        ladeDetails();
    });
}

void TFmWartung::setzeStatusZeit(const char* zeitSpalte, const char* flagSpalte)
{
    handle([&] {
        QSqlQuery update = prepared(QStringLiteral("Update Wartung set %1 = :Zeit, %2 = 1 where DSN = :DSN")
                                        .arg(QLatin1String(zeitSpalte), QLatin1String(flagSpalte)));
        update.bindValue(QStringLiteral(":Zeit"), db::dateTimeText(now()));
        update.bindValue(QStringLiteral(":DSN"), sSatzDSN);
        run(update);
        ladeWartung();
    });
}

void TFmWartung::SchreibeWartungStart() { setzeStatusZeit("BeginWartung", "BeginGesendet"); }
void TFmWartung::SchreibeWartungPause() { setzeStatusZeit("PauseWartung", "PauseGesendet"); }
void TFmWartung::SchreibeWartungWieder() { setzeStatusZeit("WiederAufWartung", "WiederAudGesendet"); }
void TFmWartung::SchreibeWartungEnde() { setzeStatusZeit("EndeWartung", "EndeGesendet"); }

// ---------------------------------------------------------------------------
// Grids and status bar

void TFmWartung::ladeWartung()
{
    QSqlQuery select = prepared(QStringLiteral("Select * from Wartung where DSN = :DSN"));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(select);
    QList<QSqlRecord> records;
    while (select.next())
        records << select.record();
    m_wartungModel->setRecords(records);
}

void TFmWartung::ladeDetails()
{
    QSqlQuery select = prepared(
        QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by %1")
            .arg(m_detailNachMID ? QStringLiteral("MITID_Cloud, SatzID") : QStringLiteral("SatzID")));
    select.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(select);
    QList<QSqlRecord> records;
    while (select.next())
        records << select.record();
    const int current = gridDetail->currentIndex().row();
    m_detailModel->setRecords(records);
    if (current >= 0 && current < m_detailModel->rowCount())
        gridDetail->selectRow(current);
}

void TFmWartung::schreibeStatuszeile()
{
    QSqlQuery count = prepared(QStringLiteral("Select count(*) as Anzahl from WartDetail where WartungDSN = :DSN"));
    count.bindValue(QStringLiteral(":DSN"), sSatzDSN);
    run(count);
    const int anzahl = count.next() ? db::readInt(count.value(QStringLiteral("Anzahl"))) : 0;
    m_status->setText(kMelderAusgeloest + QString::number(anzahl));
}

QString TFmWartung::statusText() const { return m_status->text(); }

QList<ReportRow> TFmWartung::detailRows() const
{
    QList<ReportRow> rows;
    for (const QSqlRecord& record : m_detailModel->records()) {
        ReportRow row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        rows << row;
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Report and keys

void TFmWartung::DruckenExport()
{
    if (sendetGerade())
        return;
    handle([&] {
        const ReportTemplate report = ReportTemplate::load(QDir(platform::baseFolder()).filePath(kReportDatei));
        const QString name = FmCloudAPI ? FmCloudAPI->strNameObjekt : QString();
        const ReportVariables variables{
            {QStringLiteral("Anlagenbez"),
             name.isEmpty() ? QStringLiteral("<nicht angegeben>") : QLatin1Char('"') + name + QLatin1Char('"')}};
        report.showPreview(variables, detailRows(), this);
    });
}

bool TFmWartung::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    Q_UNUSED(modifiers);
    switch (key) {
    case Qt::Key_F2:
        if (FmRohdaten)
            platform::execModal(*FmRohdaten);
        return true;
    case Qt::Key_F3:  // the report designer: there is none on this platform
    case Qt::Key_F5:  // the push simulator
        return true;
    case Qt::Key_F6:
        bearbeiteSatz();
        return true;
    default:
        return false;
    }
}

void TFmWartung::bearbeiteSatz()
{
    const int row = gridDetail->currentIndex().row();
    if (!onSatzBearbeiten || row < 0 || row >= m_detailModel->records().size())
        return;
    const QSqlRecord record = m_detailModel->records().at(row);
    const QString dsn = db::readText(record.value(QStringLiteral("DSN")));
    const std::optional<SatzAenderung> aenderung =
        onSatzBearbeiten(dsn, db::readText(record.value(QStringLiteral("Gruppe"))),
                         db::readText(record.value(QStringLiteral("Melder"))),
                         db::readText(record.value(QStringLiteral("MelderText"))));
    if (!aenderung)
        return;
    handle([&] {
        SchreibeMelderTexte(dsn, *aenderung);
        ladeDetails();
    });
}

void TFmWartung::SchreibeMelderTexte(const QString& dsn, const SatzAenderung& aenderung)
{
    // Only the three texts change; the cloud status stays as it is.
    QSqlQuery update = prepared(QStringLiteral(
        "Update WartDetail set MelderText = :MelderText, Gruppe = :Gruppe, Melder = :Melder where DSN = :DSN"));
    update.bindValue(QStringLiteral(":MelderText"), cut(aenderung.melderText, kBreite));
    update.bindValue(QStringLiteral(":Gruppe"), cut(aenderung.gruppe, kBreite));
    update.bindValue(QStringLiteral(":Melder"), cut(aenderung.melder, kBreite));
    update.bindValue(QStringLiteral(":DSN"), dsn);
    run(update);
}

void TFmWartung::keyPressEvent(QKeyEvent* event)
{
    if (FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QDialog::keyPressEvent(event);
}

bool TFmWartung::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFmWartung::closeEvent(QCloseEvent* event)
{
    if (m_verlassen)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TFmWartung::reject() {}

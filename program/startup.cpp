/*
 * Builds the program's windows and libraries, publishes them through global pointers, links them
 * by call-backs and runs the Qt event loop. run calls createModules, which fills one Modules
 * object in a fixed order and ends with wire; wire in turn hands the main window the steps from
 * startSequence. Call-backs look up the globals when they fire, so they depend on the Modules
 * object being alive. Its destructor clears the globals before the members are released. A start
 * that requests the program's end before its steps are done turns an exit code of 0 into 1.
 */
#include "program/startup.h"

#include "app/cloudsetting.h"
#include "app/historie.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/proxysetting.h"
#include "app/schnittstellenlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "cloud/checkdlls.h"
#include "cloud/firebase_lib.h"
#include "cloud/firebasesimu.h"
#include "cloud/httpsupdate.h"
#include "cloud/login.h"
#include "cloud/meldertocloud.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "cloud/synapi.h"
#include "cloud/tokenlib.h"
#include "cloud/updatecheck.h"
#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "platform/waits.h"
#include "firepanels/clearespaspeicher.h"
#include "intrusion/emaanlagenwahl.h"
#include "cloud/punkteliste.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbclassicclass.h"
#include "intrusion/mbclassicsetup.h"
#include "intrusion/mbclassicwartung.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/mbsecureread.h"
#include "intrusion/mbsecurewartung.h"
#include "netpanels/clsswartung.h"
#include "netpanels/dc3500wartung.h"
#include "nursecall/curavoxlesen.h"
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxmodule.h"
#include "nursecall/curavoxsra.h"
#include "firepanels/dectomat_3500_espa.h"
#include "firepanels/hekatron_usi4.h"
#include "firepanels/hekatron_wandler.h"
#include "firepanels/nsc_solution_f1.h"
#include "firepanels/serialsetup.h"
#include "firepanels/recognisers.h"
#include "firepanels/reportstep.h"
#include "telenot/complexcloud.h"
#include "telenot/complexwartung.h"
#include "telenot/matrix.h"
#include "telenot/tabviewers.h"
#include "telenot/telenotlib.h"
#include "settings/backuplist.h"
#include "settings/bmasetting.h"
#include "settings/einstellungen.h"
#include "settings/info.h"
#include "settings/reportsetting.h"
#include "settings/schnittstellesetup.h"
#include "settings/systemmeldung.h"
#include "settings/techiddialog.h"
#include "settings/technikersetup.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/dateiupload.h"
#include "workflow/emalog.h"
#include "workflow/gltlog.h"
#include "netpanels/dc3500read.h"
#include "netpanels/clsssetting.h"
#include "netpanels/clssread.h"
#include "workflow/firebaselog.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttlog.h"
#include "workflow/mqttsend.h"
#include "workflow/holewartung.h"
#include "workflow/offlinejsonlog.h"
#include "workflow/rohdaten.h"
#include "workflow/satzbearbeiten.h"
#include "workflow/transfer.h"
#include "workflow/updatelog.h"
#include "workflow/wartung.h"
#include "workflow/wartungshistorie.h"
#include "workflow/wartungsstartneu.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

namespace startup {

// Declared in reverse order of release: the main window goes last.
struct Modules {
    // Each unique_ptr here owns its module, while the matching global is a plain pointer that must
    // not be deleted. Members are destroyed from the bottom up, so a new module goes below the
    // ones its destructor still uses.
    std::unique_ptr<TFmMain> main;
    std::unique_ptr<TFmToolsLib> tools;
    std::unique_ptr<TFmSystemLib> system;
    std::unique_ptr<TFmSQLLib> sql;
    std::unique_ptr<TFmMandantlib> mandant;
    std::unique_ptr<TFmTechnikerLib> techniker;
    std::unique_ptr<TFmSchnittstellenLib> schnittstellen;
    std::unique_ptr<TFmBMA_Log> bmaLog;
    std::unique_ptr<TFmRohdaten> rohdaten;
    std::unique_ptr<TFmJson_Log> jsonLog;
    std::unique_ptr<TFmBMALib> bmaLib;
    std::unique_ptr<TFmTokenLib> tokenLib;
    std::unique_ptr<TFmCloudAPI> cloudApi;
    std::unique_ptr<TFmCloudDetailSetting> cloudDetailSetting;
    std::unique_ptr<TFrmProxySetting> proxySetting;
    std::unique_ptr<TFmCloudSetting> cloudSetting;
    std::unique_ptr<TFmLogin> login;
    std::unique_ptr<TFmWartung> wartung;
    std::unique_ptr<TFmWartungsStartNeu> wartungsStart;
    std::unique_ptr<TFrmWahlDerWartung> wahlDerWartung;
    // Built without create, so createModules sets no global for it. wire registers the recognisers
    // through the static registerIn, and this member keeps the object alive until release.
    std::unique_ptr<SerialRecognisers> recognisers;
    std::unique_ptr<TFmHek_Wandler_Lib> wandler;
    std::unique_ptr<TFmDectomat_3500_ESPA> espa;
    std::unique_ptr<TFrmClearESPASpeicher> clearEspa;
    std::unique_ptr<TFrmSerialSetupClass> serialSetup;
    std::unique_ptr<TFrmFirebaseLog> firebaseLog;
    std::unique_ptr<TFrmFirebase_Lib> firebase;
    std::unique_ptr<TFrmFirebaseSimu> firebaseSimu;
    std::unique_ptr<TFmBMA_Setting> bmaSetting;
    std::unique_ptr<TFrmReportSetting> reportSetting;
    std::unique_ptr<TFrmSystemMeldung> systemMeldung;
    std::unique_ptr<TFmTechIDDialog> techIdDialog;
    std::unique_ptr<TFmInfo> info;
    std::unique_ptr<TFrmUpdate_Log> updateLog;
    std::unique_ptr<TFmUpdateCheck> updateCheck;
    std::unique_ptr<TFrmHttpsUpdate> httpsUpdate;
    std::unique_ptr<TFrmCheckDLLs> checkDlls;
    std::unique_ptr<TFmTechnikerSetup> technikerSetup;
    std::unique_ptr<TFmSchnittstelleSetup> schnittstelleSetup;
    std::unique_ptr<TFmBackupList> backupList;
    std::unique_ptr<TFmEinstellungen> einstellungen;
    // Published as FmHistorie and opened by the main window's onReleaseNotes. The list of past
    // maintenances is the separate member historie, published as FmWartungshistorie.
    std::unique_ptr<TFmHistorie> historieNotes;
    std::unique_ptr<TFrmMQTTLib> mqttLib;
    std::unique_ptr<TFrmMQTT_Log> mqttLog;
    std::unique_ptr<TFrmEMA_Log> emaLog;
    std::unique_ptr<TFrmGLT_Log> gltLog;
    std::unique_ptr<TFrmMQTTModul> mqttModul;
    std::unique_ptr<TFrmMQTTSend> mqttSend;
    // This member and the next two are objects of one class, told apart by the Variant given to
    // the constructor: MbSecure here, then Dc3500 and Clss. They have separate globals, so a
    // caller must pick the one that fits its panel.
    std::unique_ptr<TFrmMelderToCloud> melderToCloud;
    std::unique_ptr<TFrmMelderToCloud> dc3500MelderToCloud;
    std::unique_ptr<TFrmMelderToCloud> clssMelderToCloud;
    std::unique_ptr<TFrmDectomat_GLT_Read> dc3500Read;
    std::unique_ptr<TFrmCLSS_Setting> clssSetting;
    std::unique_ptr<TFrmCLSS_ReadAusAnlage> clssRead;
    std::unique_ptr<TFrmEMA_DB_Class> emaRecord;
    std::unique_ptr<TFrmMB_Secure_Class> mbSecureModel;
    std::unique_ptr<TFrmMB_Secure_Wartung> mbSecureWartung;
    std::unique_ptr<TFrmMB_Secure_ReadAusAnlage> mbSecureRead;
    // Published as FrmMB_Secure_Off_Daten. The same object is the checkCache of
    // FrmMB_Secure_ReadAusAnlage and takes the entries written by FrmMB_Secure_CloudVergleich, so
    // these three windows work on shared states.
    std::unique_ptr<TFrmMB_Secure_Off_Daten> mbSecureCheckCache;
    std::unique_ptr<TFrmEMA_Anlagenwahl> emaAnlagenwahl;
    std::unique_ptr<TFrmTelenot_Complex_Matrix> telenotMatrix;
    std::unique_ptr<TFrmTelenotTab> telenotTab;
    std::unique_ptr<TFrmHexDexTab> hexDexTab;
    std::unique_ptr<TFrmTelenot_Complex_Wartung> telenotWartung;
    std::unique_ptr<TFrmTelenot_Complex_ReadAusCloud> telenotCloud;
    std::unique_ptr<TFrmOfflineJSONLog> offlineLog;
    std::unique_ptr<TFmSynAPI> synApi;
    std::unique_ptr<TFmWartungshistorie> historie;
    std::unique_ptr<TFmHoleWartung> holeWartung;
    std::unique_ptr<TFmSatzBearbeiten> satzBearbeiten;
    std::unique_ptr<TFrmWartung_dc3500GLT> dc3500Wartung;
    std::unique_ptr<TFrmCLSS_Wartung> clssWartung;
    std::unique_ptr<TFrmMB_Classic_Class> mbClassicModel;
    std::unique_ptr<TFrmMB_Classic_Wartung> mbClassicWartung;
    // Published as FrmMB_Classic_ReadAusCloud, the name to search for when following the
    // MB-Classic point list from the system choice.
    std::unique_ptr<TFrmMB_Classic_ReadAusCloud> mbClassicSetup;
    std::unique_ptr<TFrmMB_Secure_CloudVergleich> mbSecureCloudVergleich;
    std::unique_ptr<CuravoxModule> curavox;  // publishes and clears its own globals
    std::unique_ptr<CuravoxSra> curavoxSra;  // the nurse-call maintenance on the link

    // The body of a destructor runs before its members are destroyed, so the globals are already
    // null while the windows are released one by one. Code reached from a module's destructor must
    // therefore test a global before using it. When a module is added to createModules, its global
    // needs a line here too, or it would keep pointing at a released object.
    ~Modules()
    {
        FrmCLSS_Wartung = nullptr;
        FrmMB_Secure_CloudVergleich = nullptr;
        FrmMB_Classic_ReadAusCloud = nullptr;
        FrmMB_Classic_Wartung = nullptr;
        FrmMB_Classic_Class = nullptr;
        FrmWartung_dc3500GLT = nullptr;
        FmSatzBearbeiten = nullptr;
        FmHoleWartung = nullptr;
        FmWartungshistorie = nullptr;
        FmSynAPI = nullptr;
        FrmOfflineJSONLog = nullptr;
        FrmEMA_Anlagenwahl = nullptr;
        FrmMB_Secure_Off_Daten = nullptr;
        FrmTelenot_Complex_ReadAusCloud = nullptr;
        FrmTelenot_Complex_Wartung = nullptr;
        FrmHexDexTab = nullptr;
        FrmTelenotTab = nullptr;
        FrmTelenot_Complex_Matrix = nullptr;
        FrmMB_Secure_ReadAusAnlage = nullptr;
        FrmMB_Secure_Wartung = nullptr;
        FrmMB_Secure_Class = nullptr;
        FrmEMA_DB_Class = nullptr;
        FrmCLSS_ReadAusAnlage = nullptr;
        FrmCLSS_Setting = nullptr;
        FrmDectomat_GLT_Read = nullptr;
        FrmCLSS_MelderToCloud = nullptr;
        Frmdc3500Glt_MelderToCloud = nullptr;
        FrmMelderToCloud = nullptr;
        FrmMQTTSend = nullptr;
        FrmMQTTModul = nullptr;
        FrmGLT_Log = nullptr;
        FrmEMA_Log = nullptr;
        FrmMQTT_Log = nullptr;
        FrmMQTTLib = nullptr;
        FmHistorie = nullptr;
        FrmFirebaseSimu = nullptr;
        FmEinstellungen = nullptr;
        FmBackupList = nullptr;
        FmSchnittstelleSetup = nullptr;
        FmTechnikerSetup = nullptr;
        FrmCheckDLLs = nullptr;
        FrmHttpsUpdate = nullptr;
        FmUpdateCheck = nullptr;
        FrmUpdate_Log = nullptr;
        FmInfo = nullptr;
        FmTechIDDialog = nullptr;
        FrmSystemMeldung = nullptr;
        // felder was set to FrmCuravox_Helper, and the nurse-call modules are released before the
        // report settings window. The link is cut here, while the window can still be reached
        // through its global. The test covers a release that happens before this window was built,
        // as when an earlier constructor throws.
        if (FrmReportSetting)
            FrmReportSetting->felder = nullptr;
        FrmReportSetting = nullptr;
        FmBMA_Setting = nullptr;
        FrmFirebase_Lib = nullptr;
        FrmFirebaseLog = nullptr;
        // A static hook that belongs to no window and so outlives the Modules object. Its
        // call-back dereferences FrmFirebase_Lib, which is null from here on.
        ReportStep::onPush = nullptr;
        FrmSerialSetupClass = nullptr;
        FmHek_Wandler_Lib = nullptr;
        FmDectomat_3500_ESPA = nullptr;
        FrmClearESPASpeicher = nullptr;
        FrmWahlDerWartung = nullptr;
        FmWartungsStartNeu = nullptr;
        FmWartung = nullptr;
        FmLogin = nullptr;
        FmCloudSetting = nullptr;
        FmCloudDetailSetting = nullptr;
        FrmProxySetting = nullptr;
        FmCloudAPI = nullptr;
        FmTokenLib = nullptr;
        FmBMALib = nullptr;
        FmJson_Log = nullptr;
        FmRohdaten = nullptr;
        FmBMA_Log = nullptr;
        FmSchnittstellenLib = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
        FmSQLLib = nullptr;
        FmSystemLib = nullptr;
        FmToolsLib = nullptr;
        FmMain = nullptr;
    }
};

namespace {

Q_LOGGING_CATEGORY(lcStartup, "brelinka.startup")

// The operator's extra CA certificates, trusted by every HTTPS request.
void applyTlsSettings()
{
    const QString setting = OperatorSettings::value(QString::fromLatin1(OperatorSettings::kExtraCaFile)).toString();
    // Without a setting the HTTPS configuration stays untouched and nothing is logged.
    if (setting.isEmpty())
        return;
    // absoluteFilePath resolves a relative setting against the base folder and leaves an absolute
    // one as it is: with the base /opt/b, certs/ca.pem becomes /opt/b/certs/ca.pem, while
    // /etc/ca.pem stays /etc/ca.pem.
    const QString path = QDir(platform::baseFolder()).absoluteFilePath(setting);
    // A refused file costs a warning and no more: the function returns normally, and the start
    // step that called it goes on to the proxy.
    if (!platform::http::setExtraCaFile(path))
        qCWarning(lcStartup) << "no CA certificate in" << path;
}

// Builds a module with its default constructor, stores it in its owner and publishes it. The
// global is set after the constructor has returned, so a constructor cannot reach its own object
// through it. Owner and global share the one type T, so pairing a member with the global of
// another class does not compile. A class whose constructor needs arguments has to be built by
// hand.
template <typename T>
T* create(std::unique_ptr<T>& owner, T*& global)
{
    owner = std::make_unique<T>();
    global = owner.get();
    return global;
}

// Links finished modules by assigning their call-back members. The lambdas with an empty capture
// list read the globals at the time they fire, so they always see the current object. These are
// plain assignments: a second one to the same member replaces the first, so two receivers for one
// event must share one lambda.
void wire(TFmMain& main)
{
    FmCloudAPI->receivers.logLine = [](const QString& line) { FmJson_Log->appendLine(line); };
    FmCloudAPI->receivers.saveLog = [] { return FmJson_Log->WriteLog(); };

    // Answers of the servicing API to the fire-alarm windows.
    TFmCloudAPI::Receivers& cloud = FmCloudAPI->receivers;
    // fireCheck and the intrusionCheck further down take the same CheckAnswer type. The receiver
    // that the cloud module picks decides whether the fire-alarm wizard or the intrusion system
    // choice gets the answer.
    cloud.fireCheck = [](const TFmCloudAPI::CheckAnswer& answer) { FmWartungsStartNeu->CloudAntwort(answer); };
    cloud.wartungStart = [] { FmWartung->SchreibeWartungStart(); };
    cloud.wartungPause = [] { FmWartung->SchreibeWartungPause(); };
    cloud.wartungWieder = [] { FmWartung->SchreibeWartungWieder(); };
    cloud.wartungEnde = [] { FmWartung->SchreibeWartungEnde(); };
    // Detector events are confirmed by the report step's own call-back.

    SerialRecognisers::registerIn(*FmBMALib);

    // Panels on ports of their own, and the USI4 poll.
    TFmWartungsStartNeu::Module& wizard = FmWartungsStartNeu->module;
    // The wizard and the maintenance window hold separate sets of hooks, but both sets lead to the
    // same port objects. The wizard starts a port with its values; the maintenance window opens
    // and closes it without passing any.
    TFmWartung::Empfaenger& receivers = FmWartung->empfaenger;
    wizard.usi4StarteTimer = [] { FmHekatron_USI4->StarteTimer(); };
    wizard.usi4StoppeTimer = [] { FmHekatron_USI4->StoppeTimer(); };
    // This copies the wizard's call-back, so the wizard's must be assigned first, and a later
    // change to it would not reach the maintenance window.
    receivers.startUsi4Timer = wizard.usi4StarteTimer;
    receivers.stopUsi4Timer = wizard.usi4StoppeTimer;
    wizard.wandlerStarten = [](const PortWerte& werte, bool oeffnen) { FmHek_Wandler_Lib->starten(werte, oeffnen); };
    // A port name the converter module already holds is kept; the saved name fills in when it is
    // empty. Held "" and saved "COM3" opens COM3, whereas held "COM5" and saved "COM3" opens COM5.
    receivers.openConverterPort = [] {
        // A maintenance resumed after a restart: the port the wizard saved.
        if (FmHek_Wandler_Lib->strComName.isEmpty())
            FmHek_Wandler_Lib->strComName = FmSchnittstellenLib->strCom_ComName;
        FmHek_Wandler_Lib->oeffnePort();
    };
    receivers.closeConverterPort = [] { FmHek_Wandler_Lib->schliessePort(); };
    // The converter, the ESPA port and the panel's nrComm1 all report to the same two methods of
    // FmWartung. The reason text is all that is passed on, so it alone can tell the window which
    // link was lost.
    FmHek_Wandler_Lib->nrHekatron->onLinkLost = [](const QString& reason) { FmWartung->VerbindungVerloren(reason); };
    FmHek_Wandler_Lib->nrHekatron->onLinkRestored = [] { FmWartung->VerbindungWieder(); };
    wizard.espaStarten = [](const PortWerte& werte, bool mitPausen) {
        FmDectomat_3500_ESPA->starten(werte, mitPausen);
    };
    wizard.espaCacheLoeschen = [] { FrmClearESPASpeicher->Zeige(); };
    receivers.openEspaPort = [] { FmDectomat_3500_ESPA->oeffnePort(); };
    receivers.closeEspaPort = [] { FmDectomat_3500_ESPA->schliessePort(); };
    FmDectomat_3500_ESPA->nrCOM_ESPA->onLinkLost = [](const QString& reason) { FmWartung->VerbindungVerloren(reason); };
    FmDectomat_3500_ESPA->nrCOM_ESPA->onLinkRestored = [] { FmWartung->VerbindungWieder(); };
    // Closes both side ports without asking which one is open, so schliessePort has to accept a
    // port that is not in use.
    wizard.nebenportsSchliessen = [] {
        FmHek_Wandler_Lib->schliessePort();
        FmDectomat_3500_ESPA->schliessePort();
    };
    // The call carries no flags. Both port modules are told to take them over themselves, so the
    // new flags must be stored before this fires.
    receivers.flagsChanged = [] {
        FmHek_Wandler_Lib->uebernehmeFlags();
        FmDectomat_3500_ESPA->uebernehmeFlags();
    };

    // The login dialog's "Proxy Einstellungen": edit, then load and apply at once.
    FmLogin->setProxyEinstellungen([] {
        FrmProxySetting->Zeige();
        // SetzeWerte loads the values that SetzeProxy then applies, the same pair in the same
        // order as in the start step. Swapped, the old values would be applied after an edit.
        FrmProxySetting->SetzeWerte();
        FrmProxySetting->SetzeProxy();
    });

    // The choice dialog is where the roads part: setEmaPruefung below leads to the intrusion
    // systems, and setSraPruefung in createModules leads to the nurse-call configuration.
    main.onPruefungStarten = [] { platform::execModal(*FrmWahlDerWartung); };

    // A lost serial link of the panel is shown in the maintenance window.
    FmBMALib->nrComm1->onLinkLost = [](const QString& reason) { FmWartung->VerbindungVerloren(reason); };
    FmBMALib->nrComm1->onLinkRestored = [] { FmWartung->VerbindungWieder(); };

    // Pushes of every detector event to the technician's app, and their log.
    FrmFirebase_Lib->receivers.logLine = [](const QString& text) { FrmFirebaseLog->SchreibeFirebaseLog(text); };
    FrmFirebase_Lib->receivers.saveLog = [] { return FrmFirebaseLog->Schreibelog(); };
    // done is moved into the sending call, so it is spent afterwards and must not be used here
    // again. From then on the sender decides when the continuation runs. The event is borrowed by
    // reference and its fields are passed one by one, so a new field in PushEvent also needs a
    // place in this call.
    ReportStep::onPush = [](const PushEvent& e, std::function<void()> done) {
        FrmFirebase_Lib->Sende_Daten_An_App(e.sConnectionString, e.sDatum, e.sUhrzeit, e.sMeldArt, e.sMeldGrp,
                                            e.sMeldNr, e.sMeldText, e.sVertragsNr, e.sAnlagenNr, e.sObjekt,
                                            e.iAnlagenArt, std::move(done));
    };
    // One FrmFirebaseLog object serves the maintenance window, the push simulation and the
    // technician setup, so the same log appears wherever it is opened.
    FmWartung->onFirebaseLog = [] { platform::execModal(*FrmFirebaseLog); };
    FmWartung->onFirebaseSimu = [] { platform::execModal(*FrmFirebaseSimu); };
    FrmFirebaseSimu->onProtokoll = [] { platform::execModal(*FrmFirebaseLog); };
    main.onReleaseNotes = [] { platform::execModal(*FmHistorie); };
    main.onInfo = [] { platform::execModal(*FmInfo); };
    main.onEinstellungen = [] { FmEinstellungen->Zeige(); };
    // Kept apart from logLine: these lines go to the memo of the technician setup and not to the
    // push log.
    FrmFirebase_Lib->receivers.setupMemoLine = [](const QString& line) { FmTechnikerSetup->schreibeMemo(line); };
    FmTechnikerSetup->onPushLog = [] { platform::execModal(*FrmFirebaseLog); };
    FmCloudDetailSetting->onFtpEinstellungen = [] { platform::execModal(*FmBMA_Setting); };
    FmEinstellungen->onClssEinstellungen = [] { platform::execModal(*FrmCLSS_Setting); };
    FmLogin->onAdressen = [](const QString& cloudServer, const QString& updateServer) {
        FmInfo->SetzeAdressen(cloudServer, updateServer);
    };

    // The self-update: the channel from the login, its log window, the information dialog's check.
    FmLogin->onUpdateKanal = [](const QString& link) {
        // GetHttpsLink gets the login's link first, and strHttpsLink is read afterwards. The login
        // thus receives the link the updater holds after the call, which need not be the text it
        // passed in.
        FrmHttpsUpdate->GetHttpsLink(link);
        return FrmHttpsUpdate->strHttpsLink;
    };
    FrmHttpsUpdate->anzeige.addEntry = [](const QString& text) { FrmUpdate_Log->AddEntry(text); };
    // show does not block, unlike a modal dialog, so the update code can go on sending lines and
    // progress to the window. hide keeps the object, and the next update uses it again.
    FrmHttpsUpdate->anzeige.zeigen = [] { FrmUpdate_Log->show(); };
    FrmHttpsUpdate->anzeige.schliessen = [] { FrmUpdate_Log->hide(); };
    FrmHttpsUpdate->anzeige.fortschritt = [](qint64 received, qint64 total) {
        FrmUpdate_Log->SetzeFortschritt(received, total);
    };
    FmInfo->updater.angeboteneVersion = [] { return FrmHttpsUpdate->GetVersion(2); };
    // The answer is read from the dialog right after Zeige returns, so Zeige must not return
    // before the question is answered.
    FmInfo->updater.frage = [](const QString& lokal, const QString& angeboten) {
        FmUpdateCheck->Zeige(lokal, angeboten);
        return FmUpdateCheck->bUpdateDurchFuehrenJN;
    };
    FmInfo->updater.starteUpdate = [] { FrmHttpsUpdate->StarteUpdate(); };

    // The panel's data file at the end of a maintenance, and the document upload.
    FmWartung->onLadeDateiFtp = [] {
        // The row is read when the upload is asked for, by the number sSatzDSN holds at that
        // moment. Capturing either of them here would tie the upload to the state at program
        // start.
        LadeDateiFtp(wartungsZeile(FmWartung->record.read(FmWartung->sSatzDSN), FmWartung->bFtpJN));
    };
    FmWartung->onLadeDateiCloud = [] {
        LadeDateiCloud(wartungsZeile(FmWartung->record.read(FmWartung->sSatzDSN), FmWartung->bFtpJN));
    };
    main.onDateiupload = [] {
        // The dialog lives on the stack for one upload and is destroyed when the lambda ends, so
        // Neu has to last until the dialog is finished with.
        TFmDatei_UpLoad dialog(FmMain);
        dialog.Neu();
    };
    // A static function takes the answer, because there is no lasting dialog object whose method
    // could be called.
    FmCloudAPI->receivers.fileAnswer = &TFmDatei_UpLoad::ZeigeAntwort;

    // The app link's log; the intrusion walk tests take the app's test filter.
    FrmMQTTModul->receivers.logLine = [](const QString& line) { FrmMQTT_Log->AddEntry(line); };
    // The index picks the intrusion system: 2 is MB-Secure, while createModules fills 1 with
    // MB-Classic and 3 with Telenot. The first function clears the test filter, the second writes
    // one point into it.
    FrmMQTTModul->walkTests[2] = {[] { FrmMB_Secure_Wartung->ClearFilter(); },
                                  [](int bereich, int gruppe) { FrmMB_Secure_Wartung->WriteMeldePunkt(bereich, gruppe); }};
    FrmEMA_DB_Class->logLine = [](const QString& line) { FrmEMA_Log->AddEntry(line); };

    // The history, its picker and the detector-row editor.
    main.onVorhandeneWartungen = [] { FmWartungshistorie->Zeige(); };
    main.onListeWartungPause = [] { FmWartungshistorie->ZeigeWartungsPause(); };
    main.onListeWartungNichtBeendet = [] { FmWartungshistorie->ZeigeWartungNichtBeendet(); };
    main.onListeCloudNichtGesendet = [] { FmWartungshistorie->ZeigeCloudNichtGesendet(); };
    FmWartungsStartNeu->module.holeWartung = [] { return FmHoleWartung->Hole(QStringLiteral("1")); };
    // The intrusion road: the system choice, then the window of its type.
    FrmWahlDerWartung->setEmaPruefung([] { FrmEMA_Anlagenwahl->Zeige(); });
    cloud.intrusionCheck = [](const TFmCloudAPI::CheckAnswer& answer) { FrmEMA_Anlagenwahl->Pruefantwort(answer); };
    cloud.anyAnswerErrorCode = [](int code) { FrmEMA_Anlagenwahl->Fehlercode(code); };
    // A failed request throws, an unusable answer has its line in the cloud log.
    const auto listenFehler = [](const std::function<bool()>& lade) -> QString {
        // Turns the outcome of a load into text, with an empty string for success. A result of
        // false gives the fixed sentence that points to the cloud log, and a platform::Error gives
        // its own message. Exceptions of other types pass through to the caller.
        try {
            return lade() ? QString() : QStringLiteral("keine gültige Punkteliste der Cloud (siehe Cloud Log)");
        } catch (const platform::Error& e) {
            return e.message();
        }
    };
    // The walk test and the MQTT sender keep separate virtMelder tables. Both are emptied
    // together, so neither keeps points of the system chosen before.
    FrmEMA_Anlagenwahl->mbClassic.leereTabellen = [] {
        FrmMB_Classic_Wartung->virtMelder.Clear();
        FrmMQTTSend->virtMelder.Clear();
    };
    // listenFehler is captured by value because this call-back outlives wire. The inner lambda may
    // refer to anlagenNr, as listenFehler runs it before returning.
    FrmEMA_Anlagenwahl->mbClassic.ladeListe = [listenFehler](const QString& anlagenNr) {
        FrmMB_Classic_ReadAusCloud->strMobilAnlageNr = anlagenNr;
        return listenFehler([&] { return FrmMB_Classic_ReadAusCloud->GetMelderListeFromCloud(anlagenNr); });
    };
    FrmEMA_Anlagenwahl->mbClassic.zeige = [](const QString&) { FrmMB_Classic_ReadAusCloud->Zeige(); };
    // ConnectInit also runs once in the start sequence, so it must stand being called repeatedly,
    // with each choice of a Telenot system starting over.
    FrmEMA_Anlagenwahl->telenot.leereTabellen = [] { FrmTelenot_Complex_ReadAusCloud->ConnectInit(); };
    FrmEMA_Anlagenwahl->telenot.ladeListe = [listenFehler](const QString& anlagenNr) {
        // LadeListe takes no argument, so the number has to be stored here before the load.
        // Otherwise the list would be asked for with the number of the previous system.
        FrmTelenot_Complex_ReadAusCloud->strMobilAnlageNr = anlagenNr;
        return listenFehler([] { return FrmTelenot_Complex_ReadAusCloud->LadeListe(); });
    };
    FrmEMA_Anlagenwahl->telenot.zeige = [](const QString&) { FrmTelenot_Complex_ReadAusCloud->Zeige(); };
    // While the MB-Secure list is loaded, the comparison window passes point, group and status on
    // to the shared cache. The cloud states thus reach FrmMB_Secure_ReadAusAnlage, the window that
    // zeige opens for this system, although another object fetched them.
    FrmMB_Secure_CloudVergleich->writeEntry = [](qint32 nr, qint32 gruppe, qint32 status) {
        FrmMB_Secure_Off_Daten->WriteEntry(nr, gruppe, status);
    };
    // Resets the cloud states in the cache before a new list comes in, so states of the last
    // system do not mix with the new ones.
    FrmEMA_Anlagenwahl->mbSecure.leereTabellen = [] { FrmMB_Secure_Off_Daten->ResetRecCloudStates(); };
    FrmEMA_Anlagenwahl->mbSecure.ladeListe = [listenFehler](const QString& anlagenNr) {
        return listenFehler([&] { return FrmMB_Secure_CloudVergleich->GetOfflineMelderListFromCloud(anlagenNr); });
    };
    FrmEMA_Anlagenwahl->mbSecure.zeige = [](const QString&) { FrmMB_Secure_ReadAusAnlage->Zeige(); };
    // The dc3500 road: the wizard's read window, then its maintenance (printer type -1).
    FmWartungsStartNeu->module.dc3500Lesen = [](const TFmWartungsStartNeu::Anlagendaten& daten) {
        FrmDectomat_GLT_Read->Zeige(daten);
    };
    // The CLSS road: the wizard's read window, then its maintenance (printer type -1).
    FmWartungsStartNeu->module.clssLesen = [](const TFmWartungsStartNeu::Anlagendaten& daten) {
        FrmCLSS_ReadAusAnlage->Zeige(daten);
    };
    // The record that the wizard gave to the read window comes back here and is unpacked into the
    // maintenance's arguments. The wizard itself is no longer involved, so a value the maintenance
    // needs has to travel inside Anlagendaten.
    FrmCLSS_ReadAusAnlage->onWartungStarten = [](const TFmWartungsStartNeu::Anlagendaten& d) {
        FrmCLSS_Wartung->NeueWartung(d.stVertragsNr, d.stAnlagenNr, d.stProjekBez, d.stHersteller, d.stAnlagenTyp,
                                     d.itHerstellerInd, d.itAnlagenInd, -1);
    };
    FrmDectomat_GLT_Read->onWartungStarten = [](const TFmWartungsStartNeu::Anlagendaten& d) {
        FrmWartung_dc3500GLT->NeueWartung(d.stVertragsNr, d.stAnlagenNr, d.stProjekBez, d.stHersteller,
                                          d.stAnlagenTyp, d.itHerstellerInd, d.itAnlagenInd, -1);
    };
    FmWartung->onSatzBearbeiten = [](const QString& dsn, const QString& gruppe, const QString& melder,
                                     const QString& text) {
        return FmSatzBearbeiten->Bearbeite(dsn, gruppe, melder, text);
    };

    // The list is built now, but its actions do not run here. They are lambdas that look up the
    // globals when the main window works through the steps.
    main.setStartSequence(startSequence());
    main.exitLogSavers = {
        [] { FmWartung->VorProgrammEnde(); },  // before the BMA log is saved
        [] { FmCloudAPI->SchreibeJsonLog(); },
        [] { FmBMALib->SchreibeBMALog(); },
        [] { FmRohdaten->SchreibeRohdatenLog(); },
    };
    // Copies the four savers above and adds two, for the push log and the intrusion log, which
    // makes six. The copy is taken once: a saver added to exitLogSavers after this line would be
    // missing here.
    main.closeLogSavers = main.exitLogSavers;
    main.closeLogSavers << [] { FrmFirebaseLog->Schreibelog(); } << [] { FrmEMA_Log->WriteLog(); };
}

}  // namespace

// Builds the modules one after another. A constructor can rely only on globals that are set above
// its own line, so moving a line changes what that constructor finds. If one throws, the
// shared_ptr releases the half-filled Modules object: its destructor clears the globals and the
// modules built so far are freed.
std::shared_ptr<Modules> createModules()
{
    auto modules = std::make_shared<Modules>();
    create(modules->main, FmMain);
    create(modules->tools, FmToolsLib);
    create(modules->system, FmSystemLib);
    create(modules->sql, FmSQLLib);
    create(modules->mandant, FmMandantlib);
    create(modules->techniker, FmTechnikerLib);
    create(modules->schnittstellen, FmSchnittstellenLib);
    create(modules->bmaLog, FmBMA_Log);
    create(modules->rohdaten, FmRohdaten);
    create(modules->jsonLog, FmJson_Log);
    create(modules->bmaLib, FmBMALib);
    create(modules->tokenLib, FmTokenLib);
    create(modules->cloudApi, FmCloudAPI);
    create(modules->cloudDetailSetting, FmCloudDetailSetting);
    create(modules->proxySetting, FrmProxySetting);
    create(modules->cloudSetting, FmCloudSetting);
    create(modules->login, FmLogin);
    create(modules->wartung, FmWartung);
    create(modules->wartungsStart, FmWartungsStartNeu);
    create(modules->wahlDerWartung, FrmWahlDerWartung);
    modules->recognisers = std::make_unique<SerialRecognisers>();
    create(modules->wandler, FmHek_Wandler_Lib);
    create(modules->espa, FmDectomat_3500_ESPA);
    create(modules->clearEspa, FrmClearESPASpeicher);
    create(modules->serialSetup, FrmSerialSetupClass);
    create(modules->firebaseLog, FrmFirebaseLog);
    create(modules->firebase, FrmFirebase_Lib);
    create(modules->firebaseSimu, FrmFirebaseSimu);
    create(modules->bmaSetting, FmBMA_Setting);
    create(modules->reportSetting, FrmReportSetting);
    create(modules->systemMeldung, FrmSystemMeldung);
    create(modules->techIdDialog, FmTechIDDialog);
    create(modules->info, FmInfo);
    create(modules->updateLog, FrmUpdate_Log);
    create(modules->updateCheck, FmUpdateCheck);
    create(modules->httpsUpdate, FrmHttpsUpdate);
    create(modules->checkDlls, FrmCheckDLLs);
    create(modules->technikerSetup, FmTechnikerSetup);
    create(modules->schnittstelleSetup, FmSchnittstelleSetup);
    create(modules->backupList, FmBackupList);
    create(modules->einstellungen, FmEinstellungen);
    create(modules->historieNotes, FmHistorie);
    create(modules->mqttLib, FrmMQTTLib);
    create(modules->mqttLog, FrmMQTT_Log);
    create(modules->emaLog, FrmEMA_Log);
    create(modules->gltLog, FrmGLT_Log);
    create(modules->mqttModul, FrmMQTTModul);
    create(modules->mqttSend, FrmMQTTSend);
    using Registrierung = TFrmMelderToCloud::Variant;
    // The tuples hold addresses, so the loop writes through them into the members and the globals:
    // the first round fills melderToCloud and FrmMelderToCloud with the MbSecure variant. create
    // does not fit here, because this constructor needs the variant. All three objects send their
    // log lines to FmJson_Log.
    for (auto [owner, global, variant] : {std::tuple{&modules->melderToCloud, &FrmMelderToCloud, Registrierung::MbSecure},
                                          std::tuple{&modules->dc3500MelderToCloud, &Frmdc3500Glt_MelderToCloud,
                                                     Registrierung::Dc3500},
                                          std::tuple{&modules->clssMelderToCloud, &FrmCLSS_MelderToCloud,
                                                     Registrierung::Clss}}) {
        *owner = std::make_unique<TFrmMelderToCloud>(variant);
        *global = owner->get();
        (*global)->logLine = [](const QString& line) { FmJson_Log->appendLine(line); };
    }
    create(modules->dc3500Read, FrmDectomat_GLT_Read);
    create(modules->clssSetting, FrmCLSS_Setting);
    create(modules->clssRead, FrmCLSS_ReadAusAnlage);
    create(modules->emaRecord, FrmEMA_DB_Class);
    create(modules->mbSecureModel, FrmMB_Secure_Class);
    create(modules->mbSecureWartung, FrmMB_Secure_Wartung);
    create(modules->mbSecureRead, FrmMB_Secure_ReadAusAnlage);
    // create returns the new object, so the cache is built, published and handed over in one
    // statement. The read window must already exist at this point, which is why it is created just
    // before.
    FrmMB_Secure_ReadAusAnlage->checkCache = create(modules->mbSecureCheckCache, FrmMB_Secure_Off_Daten);
    create(modules->emaAnlagenwahl, FrmEMA_Anlagenwahl);
    create(modules->telenotMatrix, FrmTelenot_Complex_Matrix);
    create(modules->telenotTab, FrmTelenotTab);
    create(modules->hexDexTab, FrmHexDexTab);
    // Telenot: the walk test (with the app's test filter) and its point list.
    create(modules->telenotWartung, FrmTelenot_Complex_Wartung);
    create(modules->telenotCloud, FrmTelenot_Complex_ReadAusCloud);
    // Needs FrmMQTTModul from further up. The Telenot window is looked up when the app sends a
    // filter, not when this entry is stored.
    FrmMQTTModul->walkTests[3] = {
        [] { FrmTelenot_Complex_Wartung->ClearFilter(); },
        [](int bereich, int punkt) { FrmTelenot_Complex_Wartung->WriteMeldePunkt(bereich, punkt); }};
    // This is the MbSecure variant, so its lines appear in the memo of the MB-Secure read window.
    // When that window's global is null, the line is dropped.
    FrmMelderToCloud->memoLine = [](const QString& line) {
        if (FrmMB_Secure_ReadAusAnlage)
            FrmMB_Secure_ReadAusAnlage->memo(line);
    };
    create(modules->offlineLog, FrmOfflineJSONLog);
    create(modules->synApi, FmSynAPI);
    create(modules->historie, FmWartungshistorie);
    create(modules->holeWartung, FmHoleWartung);
    create(modules->satzBearbeiten, FmSatzBearbeiten);
    create(modules->dc3500Wartung, FrmWartung_dc3500GLT);
    create(modules->clssWartung, FrmCLSS_Wartung);
    modules->curavox = std::make_unique<CuravoxModule>();
    // The report header fields belong to the nurse-call state window.
    FrmReportSetting->felder = FrmCuravox_Helper;
    // MB-Classic: the model, the walk test (with the app's test filter) and its setup.
    create(modules->mbClassicModel, FrmMB_Classic_Class);
    create(modules->mbClassicWartung, FrmMB_Classic_Wartung);
    create(modules->mbClassicSetup, FrmMB_Classic_ReadAusCloud);
    FrmMQTTModul->walkTests[1] = {[] { FrmMB_Classic_Wartung->ClearFilter(); },
                                  [](int bereich, int punkt) { FrmMB_Classic_Wartung->WriteMeldePunkt(bereich, punkt); }};
    create(modules->mbSecureCloudVergleich, FrmMB_Secure_CloudVergleich);
    FrmMB_Secure_CloudVergleich->liste.logLine = [](const QString& line) { FmJson_Log->AddEntry(line); };
    // The nurse-call road: "SRA Prüfung" opens the configuration read; the
    // login gives the app link its topic.
    modules->curavoxSra = std::make_unique<CuravoxSra>(*modules->curavox);
    FrmWahlDerWartung->setSraPruefung([] { FrmCuravox_LeseDatenAusSRA->Zeige(); });
    // createModules sets no global for the CuravoxSra object, so its address is captured instead.
    // The unique_ptr does not move it, so the pointer holds until release, where curavoxSra is the
    // first member to go.
    FmLogin->onLoginValues = [sra = modules->curavoxSra.get()](const QString& user, const QString& webLink) {
        sra->loginWerte(user, webLink);
    };
    // Comes last because wire dereferences globals from the whole list while it stores the
    // call-backs, among them FrmMB_Secure_CloudVergleich, which is created only a few lines above.
    wire(*modules->main);
    return modules;
}

// Returns the start steps in the order they have to run, as a name, an action and an optional
// flag. The flag is true on four steps, the ones left out after a cancelled login: update check,
// technician check, intrusion cloud lists and MQTT. An action signals failure by throwing. Later
// steps build on earlier ones, so a new step goes below whatever it reads: the status line, for
// example, needs the technician number and therefore follows the login.
QList<TFmMain::StartStep> startSequence()
{
    // A step without an action belongs to a module that is not built yet; it
    // keeps its place so the order stays visible.
    return {
        {QStringLiteral("Cloud-Upload ausschalten"), [] { FmCloudAPI->bDateiUpLoad = false; }},
        {QStringLiteral("Warten"), [] { FmSystemLib->Delay(500); }},
        {QStringLiteral("Ordner anlegen"), [] { FmToolsLib->Init(); }},
        // The libraries come from the package manager here: the check names a
        // missing package and the program ends once the message is answered.
        {QStringLiteral("Bibliotheken prüfen"),
         [] {
             const QString fehlt = FrmCheckDLLs->PruefePakete();
             // An empty text means that no package is missing, and the sequence goes on.
             if (fehlt.isEmpty())
                 return;
             // The end is requested before the throw, because nothing after the throw would run.
             // From here on programEnding is true and Delay returns at once, and run reports the
             // unfinished start with exit code 1.
             platform::requestProgramEnd();
             throw platform::Error(fehlt);
         }},
        {QStringLiteral("Datenbank öffnen"),
         [] {
             // The connection comes first, then the tables, then the fields, since a field can be
             // checked only in a table that exists. The file check at the end gets a condition
             // instead of a time: the sequence must be done and no modal dialog open. That
             // condition tests FmMain first, because the global is null once the modules are being
             // released.
             FmSQLLib->Connect();
             FmSQLLib->CheckTabellen();
             FmSQLLib->CheckFelder();
             // The check of the whole file takes longer than a start should: it
             // runs once the main window is idle.
             FmSQLLib->PruefeDateiSpaeter(
                 [] { return FmMain && FmMain->startSequenceDone() && !QApplication::activeModalWidget(); });
         }},
        {QStringLiteral("Proxy setzen"),
         [] {
             // Certificates and proxy are set ahead of the update check further down, so that its
             // requests already use them. A certificate file that cannot be used does not keep the
             // proxy from being set.
             applyTlsSettings();
             FrmProxySetting->SetzeWerte();
             FrmProxySetting->SetzeProxy();
         }},
        {QStringLiteral("Anlagenkatalog füllen"),
         [] {
             TFmSystemLib& s = *FmSystemLib;
             // RecordReset opens the block and Init closes it, with the nine manufacturers filled
             // in between. A new manufacturer belongs between the two, or the reset would drop it
             // or Init would run without it.
             s.RecordReset();
             s.FuelleESSER();
             s.FuelleDetectomat();
             s.FuelleNotifier();
             s.FuelleNSC();
             s.FuelleHekatron();
             s.FuelleMorley();
             s.FuelleZettler();
             s.FuelleHoneywell();
             s.FuelleIfamX();
             s.Init();
         }},
        {QStringLiteral("NSC-Schlüsselwörter laden"), [] { LadeNSCSchluesselwoerter(); }},
        {QStringLiteral("Cloud- und BMA-Log leeren"),
         [] {
             // Both logs are emptied before the login, so they keep what the login and the later
             // steps write, while lines from the steps above are dropped.
             FmJson_Log->clear();
             FmBMA_Log->clear();
         }},
        {QStringLiteral("Schnittstelle laden"), [] { FmSchnittstellenLib->LadeEinstellungen(); }},
        {QStringLiteral("Anmeldung"), [] { CheckCLoudSetting(); }},
        {QStringLiteral("Push-Recht übernehmen"),
         [] { FmTechnikerLib->intTechnikPushJN = FmTokenLib->boolPushJN ? 1 : 0; }},
        {QStringLiteral("Statuszeile"),
         [] {
             // The texts are put together once, at this moment. Before the login the technician
             // number would not be the one of the person signing in.
             FmMain->setStatusText(1, QStringLiteral("Techniker ID : ") + FmCloudAPI->strTechnikerNr);
             FmMain->setStatusText(0, QStringLiteral("Version : ") + FmSystemLib->strAppVersion);
         }},
        {QStringLiteral("Cloud-Client einstellen"),
         [] {
             FmCloudAPI->SetzeParameter();
             FrmFirebase_Lib->LadeEinstellungen();
         }},
        // Steps that reach a server do not run after a cancelled login.
        {QStringLiteral("Update prüfen"), [] { FrmHttpsUpdate->CheckUpdate(); }, true},
        {QStringLiteral("Rohdaten leeren"), [] { FmRohdaten->clear(); }},
        {QStringLiteral("Zähler lesen"), [] { FmMain->LeseAlleZaehler(); }},
        {QStringLiteral("Ansichten setzen"), [] { FmMain->SetzeAnsichten(); }},
        // After a cancelled login it would store a technician row without name and number.
        {QStringLiteral("Techniker prüfen"), [] { FmTechnikerLib->CheckTechnikerDaten(); }, true},
        {QStringLiteral("EMA-Cloudlisten vorbereiten"),
         [] {
             FrmMB_Classic_ReadAusCloud->ConnectInit();
             FrmMB_Secure_CloudVergleich->ConnectInit();
             FrmTelenot_Complex_ReadAusCloud->ConnectInit();
         },
         true},
        {QStringLiteral("MQTT einstellen"), [] { FmSystemLib->MQTT_Init(); }, true},
        {QStringLiteral("Telenot-Tabellen anlegen"),
         [] {
             // The two tables are filled before the three windows are initialised, so a window
             // that reads them in init finds them ready.
             telenot::StatusByteTabelleInit();
             telenot::HexDezTabelleInit();
             FrmTelenot_Complex_Matrix->init();
             FrmTelenotTab->init();
             FrmHexDexTab->init();
         }},
        {QStringLiteral("Reportvorlagen schreiben"),
         [] {
             FmMain->ExtractReports_Historie();
             FmMain->ExtractReports_Melder();
         }},
        {QStringLiteral("Schaltflächen freigeben"), [] { FmMain->SchalteButtonsFrei(); }},
    };
}

// Returns false when the German texts cannot be loaded or installed. run does not look at the
// result, so the program then starts with Qt's built-in English texts in standard dialogs.
bool loadQtTranslations(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The translator has two owners for a while: app as its parent and the unique_ptr. On the
    // early return the unique_ptr deletes it, and a QObject that is deleted leaves its parent's
    // list, so it is not freed twice.
    auto translator = std::make_unique<QTranslator>(&app);
    if (!translator->load(QStringLiteral("qtbase_de"), folder)
        || !QCoreApplication::installTranslator(translator.get())) {
        qCWarning(lcStartup) << "no German Qt texts in" << folder << "(package qt6-translations-l10n)";
        return false;
    }
    // Without the release the translator would be deleted at the end of this function, and a
    // QTranslator that is destroyed is also removed from the application.
    translator.release();  // owned by the application
    return true;
}

// Runs the program from the finished QApplication to the exit code. The name and the translations
// are set before createModules, so that constructors already see both when they build their texts.
int run(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    loadQtTranslations(app);
    // Held until run returns. The windows are therefore destroyed after the event loop has ended
    // but while the QApplication in main still exists, which Qt widgets require.
    const std::shared_ptr<Modules> modules = createModules();
    modules->main->show();
    // Three outcomes follow. A normal exit after a complete start stays 0. A missing package
    // leaves exec with 0, the end requested and the sequence not done, which gives 1. A code other
    // than 0 is returned as it is.
    int result = app.exec();
    // A start that asked for the end before it was through failed.
    if (result == 0 && platform::programEnding() && !modules->main->startSequenceDone())
        result = 1;
    // A window closed in the ordinary way has not marked the end yet, so it is done here: a Delay
    // called while the modules are released returns at once. After a failed start the mark is
    // already set and this call does nothing.
    platform::requestProgramEnd();
    return result;
}

}  // namespace startup

/*
 * Builds the program's modules, publishes each through its global pointer and runs the Qt event
 * loop until the program ends. run calls createModules, which creates the main window first and
 * the other modules in a fixed order, then hands the window its start steps and log savers. The
 * steps are only stored here; their lambdas reach the modules through the global pointers at the
 * time they are executed. Once the loop returns, the program end is requested, and releasing
 * Modules clears the pointers before it destroys the objects.
 */
#include "app/startup.h"

#include "app/mandantlib.h"
#include "app/schnittstellenlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "platform/waits.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/rohdaten.h"

#include <QApplication>

namespace startup {

// Declared in reverse order of release: the main window goes last.
struct Modules {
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

    // This body runs before the members are destroyed, so the modules' destructors already find
    // these pointers null and must not reach another module through them.
    ~Modules()
    {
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

// The global is set only after the constructor has returned: a constructor can use the modules
// created before it, but not its own global or those of later modules.
template <typename T>
T* create(std::unique_ptr<T>& owner, T*& global)
{
    owner = std::make_unique<T>();
    global = owner.get();
    return global;
}

void wire(TFmMain& main)
{
    main.setStartSequence(startSequence());
    // The savers read the globals when they are called, not here, so they may run only while
    // Modules is alive.
    main.exitLogSavers = {
        [] { FmJson_Log->WriteLog(); },
        [] { FmBMALib->SchreibeBMALog(); },
        [] { FmRohdaten->SchreibeRohdatenLog(); },
    };
    // The push and intrusion logs join this list when their modules exist.
    main.closeLogSavers = main.exitLogSavers;
}

} // namespace

std::shared_ptr<Modules> createModules()
{
    // If a constructor throws, this pointer releases the modules built so far, and their globals
    // are cleared on the way.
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
    wire(*modules->main);
    return modules;
}

QList<TFmMain::StartStep> startSequence()
{
    // A step without an action belongs to a module that is not built yet; it
    // keeps its place so the order stays visible.
    return {
        {QStringLiteral("Cloud-Upload ausschalten"), nullptr},
        {QStringLiteral("Warten"), [] { FmSystemLib->Delay(500); }},
        {QStringLiteral("Ordner anlegen"), [] { FmToolsLib->Init(); }},
        {QStringLiteral("Bibliotheken prüfen"), nullptr},
        {QStringLiteral("Datenbank öffnen"),
         [] {
             // The order matters: CheckTabellen silently does nothing on a closed connection, and
             // CheckFelder needs the tables to exist before it adds columns.
             FmSQLLib->Connect();
             FmSQLLib->CheckTabellen();
             FmSQLLib->CheckFelder();
         }},
        {QStringLiteral("Proxy setzen"), nullptr},
        {QStringLiteral("Anlagenkatalog füllen"),
         [] {
             // RecordReset goes first because it would wipe rows filled before it. Init also sets
             // strAppVersion, which the status line step further down displays.
             TFmSystemLib& s = *FmSystemLib;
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
        {QStringLiteral("NSC-Schlüsselwörter laden"), nullptr},
        {QStringLiteral("Cloud- und BMA-Log leeren"),
         [] {
             FmJson_Log->clear();
             FmBMA_Log->clear();
         }},
        {QStringLiteral("Schnittstelle laden"), [] { FmSchnittstellenLib->LadeEinstellungen(); }},
        {QStringLiteral("Anmeldung"), nullptr},
        {QStringLiteral("Push-Recht übernehmen"), nullptr},
        {QStringLiteral("Statuszeile"),
         [] {
             FmMain->setStatusText(1, QStringLiteral("Techniker ID : ") + FmSystemLib->strTechnikerNr);
             FmMain->setStatusText(0, QStringLiteral("Version : ") + FmSystemLib->strAppVersion);
         }},
        {QStringLiteral("Cloud-Client einstellen"), nullptr},
        {QStringLiteral("Update prüfen"), nullptr},
        {QStringLiteral("Rohdaten leeren"), [] { FmRohdaten->clear(); }},
        {QStringLiteral("Zähler lesen"), [] { FmMain->LeseAlleZaehler(); }},
        {QStringLiteral("Ansichten setzen"), [] { FmMain->SetzeAnsichten(); }},
        {QStringLiteral("Techniker prüfen"), [] { FmTechnikerLib->CheckTechnikerDaten(); }},
        {QStringLiteral("EMA-Cloudlisten vorbereiten"), nullptr},
        {QStringLiteral("MQTT einstellen"), nullptr},
        {QStringLiteral("Telenot-Tabellen anlegen"), nullptr},
        {QStringLiteral("Reportvorlagen schreiben"),
         [] {
             FmMain->ExtractReports_Historie();
             FmMain->ExtractReports_Melder();
         }},
        {QStringLiteral("Schaltflächen freigeben"), [] { FmMain->SchalteButtonsFrei(); }},
    };
}

int run(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    // The caller owns app, so the modules, released when run returns, are gone before the
    // QApplication they depend on.
    const std::shared_ptr<Modules> modules = createModules();
    modules->main->show();
    const int result = app.exec();
    // Called after the loop has ended but while the modules still exist.
    platform::requestProgramEnd();
    return result;
}

} // namespace startup

/*
 * Drives the maintenance wizard the way a technician would, by setting its fields and calling its
 * handlers, and checks its widgets, the shared modules, the log windows and the database
 * afterwards. The fixtures build on one another: WizardTest installs the modules behind their
 * global pointers, WizardCheckTest adds a local cloud peer, WizardPortTest a simulated serial
 * port, and WizardTestRun a chosen port with filled-in numbers. Modal windows and message boxes
 * are answered by scripts that must exist before the call that opens them. A test calls neu()
 * before it relies on the wizard's state, and selects maker and type before it starts an interface
 * test. The log clock is pinned, so whole log lines can be compared as text.
 */
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/jsonlog.h"
#include "workflow/logwindow.h"
#include "workflow/rohdaten.h"
#include "workflow/wartung.h"
#include "workflow/wartungsstartneu.h"

#include "app/mandantlib.h"
#include "app/schnittstellenlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "peers/httpspeer.h"
#include "peers/panelsim.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/serialport.h"
#include "support/accessiblenames.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to stand in the
// namespace of QString. These macros open that namespace when Qt is built with one and do nothing
// otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using platform::DialogButton;
using platform::DialogKind;
using Response = HttpsPeer::Response;

// Upper limit for the waits on serial data. QTest::qWaitFor returns as soon as its condition
// holds, so only a failing test spends the whole time.
constexpr int kWaitMs = 3000;
// The day, month, hour, minute and second all have one digit, so the stamp also shows the zero
// padding: 5 March, 9:07:02 becomes "05.03.2026 09:07:02 : ". A change here needs the same change
// in kStamp.
const QDateTime kPinned(QDate(2026, 3, 5), QTime(9, 7, 2));
const QString kStamp = QStringLiteral("05.03.2026 09:07:02 : ");
// Used both for the peer and for the tenant's API link, so the name in the request and the name
// the peer was built with agree.
const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// Only a part of the question. The scripted dialogs accept a fragment of the shown text, which
// lets a test name just the words that matter.
const QString kFrage = QStringLiteral("Dieser Verbindungstest ist nötig");
const QString kTestCaption = QStringLiteral("Verbindungstest Schnittstelle starten");
const QString kAuslesen = QStringLiteral("Wartung starten (Anlagendaten auslesen)");

// The log windows put the time before each line while the wizard's memo does not. Tests therefore
// build one plain header, compare it directly with the memo and pass it through here for the logs.
QStringList stamped(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines)
        result << kStamp + line;
    return result;
}

QStringList memoLines(const QPlainTextEdit* memo)
{
    // Splitting an empty text would give a list with one empty string. The early case returns an
    // empty list instead, so that an empty memo compares equal to no lines.
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The wizard with the modules it reaches: a created database, the full panel
// catalogue, the serial-port settings, the intake and the three log windows.
class WizardTest : public ::testing::Test {
protected:
    // The wizard and the modules reach one another through global pointers, so these must point at
    // the fixture's members before neu() or a handler runs.
    void SetUp() override
    {
        FmSystemLib = &system;
        // Calls the nine fill functions through member pointers, in the order of the maker list.
        // Tests address the makers by number, from 0 for ESSER to 8 for IFAM X.
        for (auto fuelle : {&TFmSystemLib::FuelleESSER, &TFmSystemLib::FuelleDetectomat, &TFmSystemLib::FuelleNotifier,
                            &TFmSystemLib::FuelleNSC, &TFmSystemLib::FuelleHekatron, &TFmSystemLib::FuelleMorley,
                            &TFmSystemLib::FuelleZettler, &TFmSystemLib::FuelleHoneywell, &TFmSystemLib::FuelleIfamX})
            (system.*fuelle)();
        FmSchnittstellenLib = &com;
        com.LadeEinstellungen();
        FmTechnikerLib = &techniker;
        techniker.strTechnikerNr = QStringLiteral("4711");
        FmBMALib = &bmaLib;
        FmBMA_Log = &bmaLog;
        FmRohdaten = &rohdaten;
        FmJson_Log = &jsonLog;
        // The clock is set for the class, not for one window, so a single call pins the stamps of
        // all the log windows.
        LogWindow::setClock([] { return kPinned; });
        FmWartungsStartNeu = &wizard;
        // Keeps the wizard's own start action before the recorder below replaces it. Tests that
        // need the real maintenance window put it back through neueWartung; with the order
        // reversed, only the recorder would be saved.
        neueWartung = wizard.onStart;
        // Records the arguments instead of opening a maintenance window, so StartClick() can be
        // tested without a modal showing.
        wizard.onStart = [this](const QString& v, const QString& a, const QString& p, const QString& h,
                                const QString& t, int ih, int it, int id) {
            starts.append({v, a, p, h, t, ih, it, id});
        };
    }
    void TearDown() override
    {
        // The pinned clock and the global pointers outlive a single test. They are cleared while
        // the members still exist, so nothing can reach a destroyed module through them
        // afterwards.
        LogWindow::setClock({});
        FmWartungsStartNeu = nullptr;
        FmJson_Log = nullptr;
        FmRohdaten = nullptr;
        FmBMA_Log = nullptr;
        FmBMALib = nullptr;
        FmTechnikerLib = nullptr;
        FmSchnittstellenLib = nullptr;
        FmSystemLib = nullptr;
    }

    // Prepares the wizard; its modal showing returns at once.
    void neu()
    {
        // The script has to be in place before Neu(), because the modal showing would otherwise
        // wait for a user. Answering with Rejected ends the showing but leaves the prepared fields
        // for the test to use.
        ModalScript script([this](QDialog& dialog) {
            EXPECT_EQ(&dialog, &wizard);
            return int(QDialog::Rejected);
        });
        wizard.Neu();
    }
    // Selects by the number stored with each entry, not by its row. The maker comes first because
    // the type list depends on it: waehle(1, 2) finds "Detect 3500 ESPA" only in the list of
    // Detectomat.
    void waehle(int hersteller, int typ)
    {
        wizard.cbHersteller->setCurrentIndex(wizard.cbHersteller->findData(hersteller));
        wizard.cbAnlagenTyp->setCurrentIndex(wizard.cbAnlagenTyp->findData(typ));
    }
    // Fills in what an accepted cloud check would leave behind, including the project label, so
    // tests can do without the cloud. kopf() expects exactly these values.
    void fuelleNummern()
    {
        wizard.cxButtonEdit1->setText(QStringLiteral("A-100"));
        wizard.cxButtonEdit2->setText(QStringLiteral("V-200"));
        wizard.cxLabel4->setText(QStringLiteral("Klinik Süd"));
    }
    // The header lines after the interface line.
    QStringList kopf(const QString& hersteller, const QString& typ) const
    {
        // The numbers and the project come from fuelleNummern(), the technician from SetUp().
        // Callers put the interface line in front and add the closing or printer line themselves,
        // as these differ between the logs.
        return {QStringLiteral("Hersteller : ") + hersteller + QStringLiteral(" Anlagentyp : ") + typ,
                QStringLiteral("Projekt  : Klinik Süd"), QStringLiteral("Vertrags Nr. : V-200"),
                QStringLiteral("Anlagen Nr. : A-100"), QStringLiteral("Techniker ID : 4711")};
    }
    // Reads the stored row anew on each call, so a test sees what was really written and not what
    // the fields of `com` hold.
    std::optional<ComSettingRow> gespeichert() const { return leseComSettingZeile(); }

    // The members follow the parameter order of onStart, because the recorder fills them by
    // position. Swapping two of the strings or two of the integers would still compile and mix up
    // the values.
    struct Start {
        QString vertrag, anlage, projekt, hersteller, typ;
        int iHersteller, iTyp, iDrucker;
    };

    // Declared first, so the database exists before the modules are constructed and is destroyed
    // only after them.
    AppDatabase db;
    TFmSystemLib system;
    TFmSchnittstellenLib com;
    TFmTechnikerLib techniker;
    TFmBMALib bmaLib;
    TFmBMA_Log bmaLog;
    TFmRohdaten rohdaten;
    TFmJson_Log jsonLog;
    TFmWartungsStartNeu wizard;
    TFmWartungsStartNeu::StartAktion neueWartung;  // the wizard's own: FmWartung->NeueWartung
    // Stays empty as long as the recorder is not called, which is how tests show that nothing was
    // started.
    QList<Start> starts;
};

// ---- preparing ---------------------------------------------------------------

TEST_F(WizardTest, NeuResetsWhatTheLastShowingLeft)
{
    // The first showing gives a defined state. The lines after it then change what the second
    // showing has to reset: the fields, page, buttons, maker, type and timer.
    neu();
    fuelleNummern();
    wizard.cxMemo1->appendPlainText(QStringLiteral("Testmelder"));
    // An accepted answer enables "Weiter", which the following click needs to reach the second
    // page.
    wizard.CloudAntwort({true, QStringLiteral("Klinik"), QStringLiteral("Klinik")});
    wizard.WeiterClick();
    wizard.SchalteStartFrei();
    wizard.FormKeyDown(Qt::Key_F2, Qt::NoModifier);
    // Detectomat with type 2 is a choice that shows the cache button, so its disappearance can be
    // checked later.
    waehle(1, 2);
    wizard.CheckCloudTimer->start();
    wizard.intCloudCounter = 3;
    // Makes sure that the changes took effect. Without these two checks a reset that does nothing
    // could go unnoticed.
    ASSERT_EQ(wizard.pages->currentIndex(), 1);
    ASSERT_FALSE(wizard.cxButton5->isHidden());

    neu();

    struct Check {
        const char* what;
        std::function<bool()> holds;
    };
    // The lambdas hold references and read the wizard only when they are called, after the second
    // neu(). Page 1 has index 0 in the stacked widget.
    const Check checks[] = {
        {"system number empty", [&] { return wizard.cxButtonEdit1->text().isEmpty(); }},
        {"contract number empty", [&] { return wizard.cxButtonEdit2->text().isEmpty(); }},
        {"project label empty", [&] { return wizard.cxLabel4->text().isEmpty(); }},
        {"test memo empty", [&] { return wizard.cxMemo1->toPlainText().isEmpty(); }},
        {"page 1", [&] { return wizard.pages->currentIndex() == 0; }},
        {"Weiter disabled", [&] { return !wizard.btnWeiter->isEnabled(); }},
        {"Start disabled", [&] { return !wizard.btnStart->isEnabled(); }},
        {"check button enabled", [&] { return wizard.cxButton1->isEnabled(); }},
        {"status text", [&] { return wizard.statusText() == QStringLiteral("Daten wurden noch nicht geprüft"); }},
        {"status orange, steady",
         [&] { return wizard.statusFarbe() == TFmWartungsStartNeu::orange() && !wizard.statusBlinkt(); }},
        {"not checked", [&] { return !wizard.bCloudVerbindungOK && !wizard.bEingabeGeprueft; }},
        {"wait timer off", [&] { return !wizard.CheckCloudTimer->isActive() && wizard.intCloudCounter == 0; }},
        {"first maker", [&] { return wizard.cbHersteller->currentIndex() == 0; }},
        {"first type", [&] { return wizard.cbAnlagenTyp->currentText() == QStringLiteral("IQ8C/M"); }},
        {"port controls shown", [&] { return !wizard.nrDeviceBox1->isHidden() && !wizard.cxButton2->isHidden(); }},
        {"cache button hidden", [&] { return wizard.cxButton5->isHidden(); }},
        {"raw-data button hidden", [&] { return wizard.cxButton4->isHidden(); }},
        {"no port chosen",
         [&] {
             return wizard.cxLabel9->text() == QStringLiteral("nicht gewählt")
                 && wizard.portFarbe() == TFmWartungsStartNeu::orange();
         }},
    };
    // Uses EXPECT, so one run reports each state that was left over, with its name.
    for (const Check& check : checks)
        EXPECT_TRUE(check.holds()) << check.what;

    // Comparing the whole list finds a wrong order and missing names, and also makers entered
    // twice by filling the list again at the second showing.
    QStringList hersteller;
    for (int i = 0; i < wizard.cbHersteller->count(); ++i)
        hersteller << wizard.cbHersteller->itemText(i);
    EXPECT_EQ(hersteller,
              QStringList(
                  {"ESSER", "Detectomat", "Notifier", "NSC", "Hekatron", "Morley", "Zettler", "Honeywell", "IFAM X"}));
}

// Walks through maker and type pairs and compares each visible effect with a table row. The pairs
// differ in whether they need a serial port, a type field, a printer field or the cache button.
TEST_F(WizardTest, MakerAndTypeSetPortControlsCaptionAndPrinterType)
{
    // The flags from `port` to `cache` state whether a control is shown. druckerTyp is 0 where the
    // printer field is hidden, so the pair 0/0 expects 1 and the pair 0/2 expects 0.
    struct Case {
        int hersteller, typ;
        const char* typText;
        bool port;
        QString caption;
        bool typFeld, drucker, achtung, cache;
        int druckerTyp;
    };
    const QString ifam = QStringLiteral("Verbindung zur BMA prüfen");
    // In this order: each row also shows that the row before left nothing behind.
    const Case cases[] = {
        {0, 0, "IQ8C/M", true, kTestCaption, true, true, true, false, 1},
        {0, 2, "FlexES", true, kTestCaption, true, false, true, false, 0},
        {1, 3, "Detect 3500 GLT", false, kAuslesen, true, false, true, false, 0},
        {1, 2, "Detect 3500 ESPA", true, kTestCaption, true, false, true, true, 0},
        {7, 0, "CLSS", false, kAuslesen, true, false, true, false, 0},
        {8, 0, "IFamX", true, ifam, false, false, false, false, 0},
        {4, 1, "Integral über Wandler", true, kTestCaption, true, false, true, false, 0},
        {0, 0, "IQ8C/M", true, kTestCaption, true, true, true, false, 1},
    };
    neu();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hersteller << "/" << c.typ);
        waehle(c.hersteller, c.typ);
        EXPECT_EQ(wizard.cbAnlagenTyp->currentText(), QString::fromUtf8(c.typText));
        // The five port controls appear and disappear together. isHidden() is used because
        // isVisible() is false for each child of a window that is not on the screen, whatever the
        // wizard has set.
        for (QWidget* element : std::initializer_list<QWidget*>{wizard.lbSchnittstelle, wizard.nrDeviceBox1,
                                                                wizard.cxLabel9, wizard.cxButton6, wizard.cxButton2})
            EXPECT_EQ(!element->isHidden(), c.port);
        EXPECT_EQ(wizard.cxButton3->text(), c.caption);
        EXPECT_EQ(!wizard.cbAnlagenTyp->isHidden(), c.typFeld);
        EXPECT_EQ(!wizard.lbAnlagenTyp->isHidden(), c.typFeld);
        EXPECT_EQ(!wizard.cbDruckerTyp->isHidden(), c.drucker);
        EXPECT_EQ(!wizard.lbDruckerTyp->isHidden(), c.drucker);
        EXPECT_EQ(!wizard.cxLabel8->isHidden(), c.achtung);
        EXPECT_EQ(!wizard.cxButton5->isHidden(), c.cache);
        EXPECT_EQ(wizard.intDruckerTyp, c.druckerTyp);
    }

    // Printer type 2 is taken as chosen; the type "IQ8C/M" brings "1" back.
    wizard.cbDruckerTyp->setCurrentIndex(1);
    // The index counts from 0 and the printer type from 1, so row 1 gives type 2.
    EXPECT_EQ(wizard.intDruckerTyp, 2);
    // Leaves type 0 and comes back to it. Selecting the index a combo box already has sends no
    // change signal, so a direct second selection would not test the return to printer type 1.
    waehle(0, 1);
    EXPECT_EQ(wizard.intDruckerTyp, 0);
    waehle(0, 0);
    EXPECT_EQ(wizard.cbDruckerTyp->currentText(), QStringLiteral("1"));
    EXPECT_EQ(wizard.intDruckerTyp, 1);
}

// ---- the check -----------------------------------------------------------------

// The wizard against the local cloud peer, reached under the tenant's name.
class WizardCheckTest : public WizardTest {
protected:
    // The base fixture runs first, as the cloud parts below use its wizard. A failed ASSERT here
    // ends the setup, and GoogleTest then skips the test body, so no request can go out without
    // the route to the peer.
    void SetUp() override
    {
        WizardTest::SetUp();
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        FmMandantlib = &mandant;
        // Tenant link and ID are set before SetzeParameter() is called on the API object.
        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        FmCloudAPI = &api;
        api.SetzeParameter();
        api.strTechnikerNr = QStringLiteral("4711");
        // Passes the answer to a check straight to the wizard. The tests rely on this happening
        // before cxButton1Click() returns, as they look at the status right after the click.
        api.receivers.fireCheck = [this](const TFmCloudAPI::CheckAnswer& a) { wizard.CloudAntwort(a); };
        // Drops the log lines of the API object, so what the tests find in jsonLog does not come
        // through this receiver.
        api.receivers.logLine = [](const QString&) {};
        // The showing empties both number fields, so they can be filled only after it.
        neu();
        wizard.cxButtonEdit1->setText(QStringLiteral("A-100"));
        wizard.cxButtonEdit2->setText(QStringLiteral("V-200"));
    }
    void TearDown() override
    {
        // The proxy and the extra CA file are settings of platform::http and not of this fixture.
        // They are put back here so that later tests do not inherit the route to this peer.
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FmCloudAPI = nullptr;
        FmMandantlib = nullptr;
        // The base part comes last, in the reverse order of the setup.
        WizardTest::TearDown();
    }

    // As a member, the peer listens before SetUp() runs and lives until after TearDown() has
    // undone the route to it.
    HttpsPeer peer{{kHost}};
    TFmMandantlib mandant;
    TFmCloudAPI api;
};

TEST_F(WizardCheckTest, MissingNumberSendsNothing)
{
    // The last pair has two blanks as contract number: a field of blanks counts as missing just
    // like an empty one.
    const QPair<QString, QString> cases[] = {{"", ""}, {"A-100", ""}, {"", "V-200"}, {"A-100", "  "}};
    for (const auto& [anlage, vertrag] : cases) {
        wizard.cxButtonEdit1->setText(anlage);
        wizard.cxButtonEdit2->setText(vertrag);
        // Created anew in each pass, so every pair has to bring its own message and cannot use up
        // that of another.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen,
                       QStringLiteral("Anlagennummer und Vertragsnummer müssen vorhanden sein."));
        wizard.cxButton1Click();
        EXPECT_TRUE(dialogs.allAnswered()) << anlage.toStdString() << "/" << vertrag.toStdString();
        EXPECT_TRUE(wizard.cxButton1->isEnabled());
        // Neither the wait timer nor the status may change, because no check has begun.
        EXPECT_FALSE(wizard.CheckCloudTimer->isActive());
        EXPECT_EQ(wizard.statusText(), QStringLiteral("Daten wurden noch nicht geprüft"));
    }
    // Looks at the peer after all four pairs, so a single request from one of them would fail the
    // test.
    EXPECT_TRUE(peer.requests().isEmpty());
}

// The answer arrives during the click, yet the check button stays disabled until the timer ticks
// for the first time. Acceptance and release of the button are therefore checked separately.
TEST_F(WizardCheckTest, AcceptedCheckEnablesWeiterAndGivesTheButtonBackAtTheFirstTick)
{
    // In the raw string the escape reaches the JSON parser unchanged, which turns it into "ü". The
    // label must then read "Klinik Müller".
    peer.enqueue(Response::json(R"({"MId":900,"infoStr":"Klinik M\u00fcller","code":0})"));
    wizard.cxButton1Click();

    ASSERT_EQ(peer.requests().size(), 1);
    // The message travels as a query parameter in percent encoding. Decoding it fully allows a
    // comparison with plain JSON text.
    const QString message = peer.requests()[0].query.queryItemValue(QStringLiteral("getData"), QUrl::FullyDecoded);
    // The contract number is param1 and the system number param2, although the wizard's first
    // field is the system number. Comparing text also fixes the order of the fields, which a
    // parsed object would not show.
    EXPECT_TRUE(message.contains(QStringLiteral(R"("param1":"V-200","param2":"A-100")"))) << message.toStdString();
    EXPECT_TRUE(message.startsWith(QStringLiteral(R"({"MId":900,)"))) << message.toStdString();

    EXPECT_EQ(wizard.statusText(), QStringLiteral("Daten wurden geprüft, Status OK"));
    EXPECT_EQ(wizard.statusFarbe(), TFmWartungsStartNeu::gruen());
    EXPECT_FALSE(wizard.statusBlinkt());
    EXPECT_EQ(wizard.cxLabel4->text(), QStringLiteral("Klinik Müller"));
    EXPECT_TRUE(wizard.bCloudVerbindungOK);
    EXPECT_TRUE(wizard.bEingabeGeprueft);
    EXPECT_TRUE(wizard.btnWeiter->isEnabled());
    EXPECT_FALSE(wizard.cxButton1->isEnabled());
    EXPECT_TRUE(wizard.CheckCloudTimer->isActive());
    // The timer is set to one second, but the tests call its handler directly, so they need not
    // wait for it.
    EXPECT_EQ(wizard.CheckCloudTimer->interval(), 1000);

    wizard.CheckCloudTimerTimer();
    EXPECT_TRUE(wizard.cxButton1->isEnabled());
    EXPECT_FALSE(wizard.CheckCloudTimer->isActive());
    // An accepted check leaves the JSON log empty; a line appears there when the connection fails.
    EXPECT_TRUE(jsonLog.isEmpty());

    wizard.WeiterClick();
    EXPECT_EQ(wizard.pages->currentIndex(), 1);
}

TEST_F(WizardCheckTest, RefusedCheckBlinksTheCloudsTextAndKeepsWeiterDisabled)
{
    // A refusal after an accepted check takes back what that one gave.
    peer.enqueue(Response::json(R"({"MId":900,"infoStr":"Klinik","code":0})"));
    peer.enqueue(Response::json(R"({"error":true,"code":5,"infoStr":"Vertrag nicht aktiv","MId":900})"));
    // The accepted check comes first and its tick gives the button back. Only then is there
    // something for the refusal to take away.
    wizard.cxButton1Click();
    wizard.CheckCloudTimerTimer();
    ASSERT_TRUE(wizard.btnWeiter->isEnabled());

    wizard.cxButton1Click();
    EXPECT_EQ(wizard.statusText(), QStringLiteral("Vertrag nicht aktiv"));
    EXPECT_TRUE(wizard.statusBlinkt());
    EXPECT_TRUE(wizard.cxLabel4->text().isEmpty());
    // The two flags mean different things. A refusal is still an answer, so the connection counts
    // as working, while the numbers count as not checked.
    EXPECT_TRUE(wizard.bCloudVerbindungOK);
    EXPECT_FALSE(wizard.bEingabeGeprueft);
    EXPECT_FALSE(wizard.btnWeiter->isEnabled());
    wizard.CheckCloudTimerTimer();
    EXPECT_TRUE(wizard.cxButton1->isEnabled());
    // A refusal is shown in the status only and is not logged as a failed connection.
    EXPECT_TRUE(jsonLog.isEmpty());
}

TEST_F(WizardCheckTest, UnansweredCheckFailsAtTheSixthTick)
{
    // A handler answers each request with 503, while enqueue() supplies single answers. The second
    // check at the end of this test therefore fails in the same way. A 503 counts as no answer, so
    // the status stays on connecting.
    peer.setHandler([](const HttpsPeer::Request&) { return Response::httpError(503); });
    wizard.cxButton1Click();
    ASSERT_EQ(peer.requests().size(), 1);
    EXPECT_EQ(wizard.statusText(), QStringLiteral("Verbindung mit der Cloud herstellen"));
    EXPECT_EQ(wizard.statusFarbe(), TFmWartungsStartNeu::orange());

    // Ticks 1 to 5 only count up: after the third tick the counter is 3, the timer still runs and
    // the button stays disabled.
    for (int tick = 1; tick <= 5; ++tick) {
        wizard.CheckCloudTimerTimer();
        EXPECT_TRUE(wizard.CheckCloudTimer->isActive()) << tick;
        EXPECT_EQ(wizard.intCloudCounter, tick);
        EXPECT_FALSE(wizard.cxButton1->isEnabled()) << tick;
    }
    EXPECT_TRUE(jsonLog.isEmpty());

    // The sixth tick gives up. At one tick per second, an unanswered check ends after about six
    // seconds.
    wizard.CheckCloudTimerTimer();
    EXPECT_FALSE(wizard.CheckCloudTimer->isActive());
    EXPECT_EQ(wizard.statusText(), QStringLiteral("Verbindung zur Cloud fehlgeschlagen."));
    EXPECT_TRUE(wizard.statusBlinkt());
    EXPECT_TRUE(wizard.cxButton1->isEnabled());
    EXPECT_FALSE(wizard.btnWeiter->isEnabled());
    // The logged line has no full stop, unlike the status text, so the two strings cannot be
    // shared.
    EXPECT_EQ(jsonLog.lines(), QStringList{kStamp + QStringLiteral("Verbindung zur Cloud fehlgeschlagen")});

    // Checking again starts the count anew.
    wizard.cxButton1Click();
    // The click must set the counter back to 0. If it went on from the old count, the new check
    // would fail before its six ticks were over.
    EXPECT_EQ(wizard.intCloudCounter, 0);
    EXPECT_FALSE(wizard.statusBlinkt());
}

// ---- port settings ---------------------------------------------------------------

class WizardPortTest : public WizardTest {
protected:
    void SetUp() override
    {
        // Runs the showing after the modules are installed, so each port test begins with no port
        // chosen.
        WizardTest::SetUp();
        neu();
    }
    // Runs "Konfigurieren" with the settings dialog answered by `fill`.
    void konfiguriere(const std::function<int(PortSettingsDialog&)>& fill)
    {
        // The script answers whichever modal dialog appears. If that is not the settings dialog,
        // the expectation fails and the dialog is rejected, so `fill` never receives a null
        // reference.
        ModalScript script([&](QDialog& dialog) {
            auto* settings = dynamic_cast<PortSettingsDialog*>(&dialog);
            EXPECT_NE(settings, nullptr);
            return settings ? fill(*settings) : int(QDialog::Rejected);
        });
        wizard.cxButton2Click();
    }

    // Stands in for the panel at the other end of the line. slavePath() is the device name the
    // wizard opens, and what the test sends through the simulator arrives there.
    PanelSimulator panel;
};

TEST_F(WizardPortTest, ChosenPortIsDescribedStoredAndComesBackAtTheNextShowing)
{
    // Calls the handler directly with a device name, as if the port had been picked in the box.
    wizard.nrDeviceBox1Change(panel.slavePath());
    // The description lists name, baud rate, data bits, parity letter and stop bits, here with the
    // values that apply before anything is configured.
    EXPECT_EQ(wizard.cxLabel9->text(), panel.slavePath() + QStringLiteral(", 9600, 8, n, 1"));
    EXPECT_EQ(wizard.portFarbe(), TFmWartungsStartNeu::gruen());
    ASSERT_TRUE(gespeichert());
    EXPECT_EQ(gespeichert()->name, panel.slavePath());
    // The choice has to reach both places, the stored row and the fields of `com`, because other
    // code may read either.
    EXPECT_EQ(com.strCom_ComName, panel.slavePath());
    EXPECT_NE(com.intCom_PortNr, -1);

    konfiguriere([](PortSettingsDialog& dialog) {
        EXPECT_EQ(dialog.baudrate(), 9600);
        dialog.setWerte(19200, QSerialPort::Data7, QSerialPort::SpaceParity, QSerialPort::TwoStop);
        return int(QDialog::Accepted);
    });
    // The dialog's values are turned into short text: Data7 becomes 7, SpaceParity becomes "s" and
    // TwoStop becomes "2".
    EXPECT_EQ(wizard.cxLabel9->text(), panel.slavePath() + QStringLiteral(", 19200, 7, s, 2"));
    const ComSettingRow row = gespeichert().value();
    EXPECT_EQ(row.baudrate, 19200);
    EXPECT_EQ(row.datenBits, 7);
    EXPECT_EQ(row.parity, QStringLiteral("s"));
    EXPECT_EQ(row.stopBit, QStringLiteral("2"));
    EXPECT_EQ(com.strCom_Parity, QStringLiteral("s"));

    // A cancelled dialog changes nothing.
    konfiguriere([](PortSettingsDialog& dialog) {
        dialog.setWerte(300, QSerialPort::Data5, QSerialPort::OddParity, QSerialPort::OneStop);
        return int(QDialog::Rejected);
    });
    // Still the accepted rate, not the 300 entered in the rejected dialog.
    EXPECT_EQ(gespeichert()->baudrate, 19200);

    // The next showing applies the stored settings to the wizard's port.
    wizard.nrComm1->parity = QSerialPort::NoParity;
    neu();
    EXPECT_EQ(wizard.cxLabel9->text(), panel.slavePath() + QStringLiteral(", 19200, 7, s, 2"));
    EXPECT_EQ(wizard.portFarbe(), TFmWartungsStartNeu::gruen());
    EXPECT_EQ(wizard.nrComm1->portName, panel.slavePath());
    EXPECT_EQ(wizard.nrComm1->parity, QSerialPort::SpaceParity);
    EXPECT_EQ(wizard.nrDeviceBox1->currentText(), panel.slavePath());

    // A stored port that is gone shows as not chosen.
    com.SchreibeEinstellungen(QStringLiteral("/dev/brelinka-kein-port"), QStringLiteral("n"), QStringLiteral("1"), 0,
                              9600, 8);
    // The missing device was written through `com`, past the wizard's own handler. So it is the
    // showing itself that has to notice its absence.
    neu();
    EXPECT_EQ(wizard.cxLabel9->text(), QStringLiteral("nicht gewählt"));
    EXPECT_EQ(wizard.portFarbe(), TFmWartungsStartNeu::orange());
}

// The message is only a hint: after it is confirmed, the settings dialog opens all the same. The
// test therefore expects both.
TEST_F(WizardPortTest, KonfigurierenWithoutPortAsksForOneFirst)
{
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Wählen Sie bitte eine COM Port aus."));
    bool shown = false;
    konfiguriere([&](PortSettingsDialog&) {
        shown = true;
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(shown);
}

// The stop bits are stored as a short text, and one and a half has no place there. The dialog's
// value is refused with an error, and both the row and the fields of `com` keep the old "1".
TEST_F(WizardPortTest, StopBitsOneAndAHalfCannotBeStored)
{
    // Choosing the port stores a row with one stop bit, the value that has to survive the refused
    // change.
    wizard.nrDeviceBox1Change(panel.slavePath());
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("1,5"));
    konfiguriere([](PortSettingsDialog& dialog) {
        dialog.setWerte(9600, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneAndHalfStop);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(gespeichert()->stopBit, QStringLiteral("1"));
    EXPECT_EQ(com.strCom_StopBit, QStringLiteral("1"));
}

TEST_F(WizardPortTest, TypedPortReplacesTheRememberedOne)
{
    // A second simulator supplies another port that really exists, so the typed name can turn
    // green like the first one.
    PanelSimulator zweites;
    const QString getippt = zweites.slavePath();
    QLineEdit* feld = wizard.nrDeviceBox1->lineEdit();
    // Focus goes only to visible widgets in an active window. So the page with the port box is
    // made current, the wizard is shown, and the test waits until the window is active.
    wizard.pages->setCurrentIndex(1);
    wizard.show();
    wizard.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));

    struct Case {
        const char* what;
        std::function<void()> hinein;  // into the field
        std::function<void()> fertig;  // the typed name is done
    };
    // Covers different ways into the field and out of it, since each sends other events: mouse or
    // Tab going in, Return, keypad Enter or a change of focus going out.
    const Case cases[] = {
        {"a click, then Enter", [&] { QTest::mouseClick(feld, Qt::LeftButton); },
         [&] { QTest::keyClick(feld, Qt::Key_Return); }},
        {"a click, then the next field", [&] { QTest::mouseClick(feld, Qt::LeftButton, {}, QPoint(4, 4)); },
         [&] { wizard.cbHersteller->setFocus(Qt::TabFocusReason); }},
        {"Tab, then Enter", [&] { wizard.nrDeviceBox1->setFocus(Qt::TabFocusReason); },
         [&] { QTest::keyClick(feld, Qt::Key_Enter); }},
        {"a click into the field that has the focus already",
         [&] {
             // The field already has the focus and its selection is removed, so the click itself
             // has to select the old name again. No change of focus helps here.
             wizard.nrDeviceBox1->setFocus(Qt::OtherFocusReason);
             feld->deselect();
             QTest::mouseClick(feld, Qt::LeftButton);
         },
         [&] { QTest::keyClick(feld, Qt::Key_Return); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves the focus away and puts the old port back, so each case enters the field from the
        // same state.
        wizard.cbHersteller->setFocus(Qt::OtherFocusReason);
        wizard.nrDeviceBox1Change(panel.slavePath());
        ASSERT_EQ(feld->text(), panel.slavePath());

        c.hinein();
        ASSERT_TRUE(feld->hasFocus());
        // The keys replace the old name only if entering the field has selected it. Otherwise the
        // new path would be inserted into the old one, and the result would name no device.
        QTest::keyClicks(feld, getippt);
        c.fertig();

        // Box, port object, description, colour and stored row must all follow the typed name.
        EXPECT_EQ(wizard.nrDeviceBox1->currentText(), getippt);
        EXPECT_EQ(wizard.nrComm1->portName, getippt);
        EXPECT_EQ(wizard.cxLabel9->text(), getippt + QStringLiteral(", 9600, 8, n, 1"));
        EXPECT_EQ(wizard.portFarbe(), TFmWartungsStartNeu::gruen());
        EXPECT_EQ(gespeichert()->name, getippt);
    }
    wizard.hide();
}

TEST_F(WizardPortTest, OnlyAPresentPortIsGreenAlsoAtTheNextShowing)
{
    // Exists in the file system but is not a serial device, so mere existence of the name must not
    // turn the label green.
    QTemporaryFile datei;
    ASSERT_TRUE(datei.open());
    PanelSimulator ausgesteckt;
    // The link's name is taken before the adapter is unplugged. Afterwards the path is well formed
    // but leads nowhere.
    const QString gezogen = ausgesteckt.linkPath();
    ausgesteckt.unplug();

    struct Case {
        const char* what;
        QString name;
        bool vorhanden;
    };
    // Present and absent ports take turns: neither colour stays behind.
    const Case cases[] = {
        {"a pty", panel.slavePath(), true},
        {"typed behind the remembered one", panel.slavePath() + QStringLiteral("/dev/pts/9"), false},
        {"a link to a pty", panel.linkPath(), true},
        {"no such device", QStringLiteral("/dev/brelinka-kein-port"), false},
        {"a pty again", panel.slavePath(), true},
        {"an adapter pulled out", gezogen, false},
        {"a folder", QStringLiteral("/dev/pts"), false},
        {"a plain file", datei.fileName(), false},
        {"blanks", QStringLiteral("  "), false},
    };
    // Each name is judged twice: right after it is chosen, and again after a new showing has
    // prepared the wizard. Both must give the same text and colour.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An absent port is not described by its name. It gets the same text and the same orange
        // as no choice at all.
        const QString beschreibung = c.vorhanden ? c.name + QStringLiteral(", 9600, 8, n, 1") : QStringLiteral("nicht gewählt");
        const QColor farbe = c.vorhanden ? TFmWartungsStartNeu::gruen() : TFmWartungsStartNeu::orange();
        wizard.nrDeviceBox1Change(c.name);
        EXPECT_EQ(wizard.cxLabel9->text(), beschreibung);
        EXPECT_EQ(wizard.portFarbe(), farbe);
        neu();
        EXPECT_EQ(wizard.cxLabel9->text(), beschreibung);
        EXPECT_EQ(wizard.portFarbe(), farbe);
    }
}

TEST_F(WizardPortTest, AccessibleNamesOfThePortControlsAndThePicker)
{
    expectAccessibleNames({
        {actionButton(wizard.actWartungHolen), QStringLiteral("Wartung übernehmen")},
        {wizard.nrDeviceBox1, QStringLiteral("Schnittstelle")},
        {wizard.cxButton6, QStringLiteral("Schnittstellen aktualisieren")},
    });
    // Checks the label's buddy separately from the accessible name. Qt uses it to send the label's
    // shortcut key to the box.
    EXPECT_EQ(wizard.lbSchnittstelle->buddy(), wizard.nrDeviceBox1);
}

// ---- interface test, unlock, start and cancel ------------------------------------

class WizardTestRun : public WizardPortTest {
protected:
    // Chooses the port and fills in the numbers, so that a test can start at once.
    void SetUp() override
    {
        WizardPortTest::SetUp();
        wizard.nrDeviceBox1Change(panel.slavePath());
        fuelleNummern();
        // The intake finds its recogniser by panel code. Code 10 belongs to ESSER "IQ8C/M" with
        // printer type 1, the pair 0/0 in these tests.
        bmaLib.recognisers[10] = [this](const QByteArray& line) { erkannt << line; };
        // Each flag starts with the opposite of what an interface test sets. A flag the wizard
        // forgets to change is therefore noticed.
        bmaLib.bMelderTest = false;
        bmaLib.bMelderSenden = true;
        bmaLib.bTestMelderDa = true;
    }
    // Answers the question before the test and checks that it was really asked. Panels that start
    // without this question cannot be run through this helper.
    void starteTest(DialogButton antwort = DialogButton::Ja)
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, kFrage, antwort);
        wizard.cxButton3Click();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // Built from the label at the moment of the call, so it matches the port settings in force
    // then.
    QString schnittstelle() const { return QStringLiteral("Schnittstelle : ") + wizard.cxLabel9->text(); }

    QList<QByteArray> erkannt;
};

TEST_F(WizardTestRun, InterfaceTestSetsTheFlagsAndListensOnTheWizardsPort)
{
    // Uses values other than the defaults, so the open port shows that the wizard passes its own
    // settings on.
    konfiguriere([](PortSettingsDialog& dialog) {
        dialog.setWerte(19200, QSerialPort::Data7, QSerialPort::EvenParity, QSerialPort::TwoStop);
        return int(QDialog::Accepted);
    });
    waehle(0, 0);
    starteTest();

    EXPECT_EQ(system.intGewBMZIndex, 10);
    EXPECT_TRUE(bmaLib.bMelderTest);
    EXPECT_FALSE(bmaLib.bMelderSenden);
    EXPECT_FALSE(bmaLib.bTestMelderDa);
    ASSERT_TRUE(wizard.nrComm1->isOpen());
    // A pty keeps baud rate and stop bits only; the port shows the rest.
    EXPECT_EQ(panel.lineSettings().baudRate, 19200);
    EXPECT_EQ(panel.lineSettings().stopBits, 2);
    EXPECT_EQ(wizard.nrComm1->dataBits, QSerialPort::Data7);
    EXPECT_EQ(wizard.nrComm1->parity, QSerialPort::EvenParity);

    QStringList header = QStringList{schnittstelle()} + kopf(QStringLiteral("ESSER"), QStringLiteral("IQ8C/M"));
    header << QStringLiteral("Beginn des Meldertest");
    // Position 2 lies behind the interface line (0) and the maker line (1). Only the BMA log has
    // the printer line there; raw data and memo keep the shorter header.
    QStringList mitDrucker = header;
    mitDrucker.insert(2, QStringLiteral("Druckertyp : 1"));
    EXPECT_EQ(bmaLog.lines(), stamped(mitDrucker));
    EXPECT_EQ(rohdaten.lines(), stamped(header));
    EXPECT_EQ(memoLines(wizard.cxMemo1), header);

    // Received lines go through the wizard's intake to the panel's recogniser.
    panel.send("MELDER 1/2\r\nEND");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !erkannt.isEmpty(); }, kWaitMs));
    EXPECT_EQ(erkannt, QList<QByteArray>{"MELDER 1/2"});
    // A carriage return ends a line. After the first block, the line feed and "END" are still
    // waiting in the buffer; "E" and the next carriage return complete them to "\nENDE". Lines
    // split over several reads are thus joined, and the line feed stays at the front.
    panel.send("E\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return erkannt.size() == 2; }, kWaitMs));
    EXPECT_EQ(erkannt[1], QByteArray("\nENDE"));
    // The library's own port must not be open as well, because the test listens on the wizard's
    // port.
    EXPECT_TRUE(bmaLib.nrComm1 == nullptr || !bmaLib.nrComm1->isOpen());
}

TEST_F(WizardTestRun, FailedOpenSaysWhatToCheckBeforeTheSystemsText)
{
    // Continues the path of a device as if it were a folder. The system then reports "Not a
    // directory", a reason that differs from the one in the simulated failures.
    const QString falsch = panel.slavePath() + QStringLiteral("/dev/pts/9");
    const QString besetzt = QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: Permission denied");
    // The two modules throw a full sentence with the reason after the colon. The user should see
    // the wizard's own text and then the reason alone, which the check for the end of the message
    // shows.
    wizard.module.espaStarten = [&](const PortWerte& werte, bool) {
        throw platform::Error(besetzt.arg(werte.name));
    };
    wizard.module.wandlerStarten = [&](const PortWerte& werte, bool) {
        throw platform::Error(besetzt.arg(werte.name));
    };
    struct Case {
        const char* what;
        int hersteller, typ;
        QString grund;
    };
    const Case cases[] = {
        {"the wizard's port", 0, 0, QStringLiteral("Not a directory")},
        {"the ESPA receiver's port", 1, 2, QStringLiteral("Permission denied")},
        {"the converter's port", 4, 1, QStringLiteral("Permission denied")},
    };
    // All three ways of opening a port must end in the same message, whether the wizard opens it
    // or a module does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wizard.nrDeviceBox1Change(falsch);
        waehle(c.hersteller, c.typ);
        ScriptedDialogs dialogs;
        // Two dialogs are expected one after the other: the question, answered with yes, and then
        // the error. The expected text stops where the list of things to check begins.
        dialogs.expect(DialogKind::Bestaetigen, kFrage, DialogButton::Ja)
            .expect(DialogKind::Fehler, QStringLiteral("Die Schnittstelle ") + falsch
                                            + QStringLiteral(" kann nicht geöffnet werden.\n\nBitte prüfen Sie:\n"));
        wizard.cxButton3Click();
        ASSERT_TRUE(dialogs.allAnswered());
        // The last dialog shown is the error, so its full text can be examined beyond the expected
        // fragment.
        const QString text = dialogs.shown().back().text;
        for (const char* pruefen : {"ob der Name der Schnittstelle stimmt", "USB-Adapter eingesteckt",
                                    "ein anderes Programm die Schnittstelle benutzt", "die Rechte für die Schnittstelle"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(pruefen))) << pruefen;
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\nMeldung des Systems: ") + c.grund)) << text.toStdString();
        EXPECT_FALSE(wizard.nrComm1->isOpen());
    }
}

TEST_F(WizardTestRun, PrinterTypeTwoHasItsOwnCodeAndItsLineInTheBmaLogOnly)
{
    // The type is chosen before the printer, because choosing "IQ8C/M" sets the printer type back
    // to 1.
    waehle(0, 0);
    wizard.cbDruckerTyp->setCurrentIndex(1);
    starteTest();
    // The printer type is part of the panel code: the same maker and type give 10 with printer
    // type 1 and 15 with type 2.
    EXPECT_EQ(system.intGewBMZIndex, 15);
    ASSERT_GE(bmaLog.lines().size(), 3);
    EXPECT_EQ(bmaLog.lines()[2], kStamp + QStringLiteral("Druckertyp : 2"));
    EXPECT_FALSE(rohdaten.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Druckertyp")));
    EXPECT_FALSE(memoLines(wizard.cxMemo1).join(QLatin1Char('\n')).contains(QStringLiteral("Druckertyp")));
}

TEST_F(WizardTestRun, DecliningTheQuestionDoesNothing)
{
    // The flags must keep the values from SetUp(), the opposite of what a started test would set,
    // and no header may be written.
    starteTest(DialogButton::Nein);
    EXPECT_FALSE(wizard.nrComm1->isOpen());
    EXPECT_FALSE(bmaLib.bMelderTest);
    EXPECT_TRUE(bmaLib.bMelderSenden);
    EXPECT_TRUE(bmaLog.isEmpty());
    EXPECT_TRUE(wizard.cxMemo1->toPlainText().isEmpty());
}

TEST_F(WizardTestRun, PanelModulesAreReachedByPanelCode)
{
    QStringList aufrufe;
    // The module hooks are replaced by recorders. Each adds a short text with its arguments, so a
    // single list shows which hook ran and how often.
    wizard.module.usi4StarteTimer = [&] { aufrufe << QStringLiteral("usi4"); };
    wizard.module.espaStarten = [&](const PortWerte& werte, bool pausen) {
        // The first figure is 1 if the wizard's chosen port was passed on, so "espa 1 9600 0"
        // means the right port, 9600 baud and no pauses.
        aufrufe << QStringLiteral("espa %1 %2 %3").arg(werte.name == panel.slavePath()).arg(werte.baudrate).arg(pausen);
    };
    wizard.module.wandlerStarten = [&](const PortWerte&, bool oeffnen) {
        aufrufe << QStringLiteral("wandler %1").arg(oeffnen);
    };
    struct Case {
        int hersteller, typ, code;
        QStringList aufrufe;
        bool eigenerPort;
    };
    // `eigenerPort` says whether the wizard itself keeps listening. The ESPA receiver and the
    // converter get the port instead, while codes 50 and 70 leave it with the wizard.
    const Case cases[] = {
        {1, 2, 22, {"espa 1 9600 0"}, false},
        {4, 1, 51, {"wandler 1"}, false},
        {4, 0, 50, {"usi4"}, true},
        {6, 0, 70, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        aufrufe.clear();
        wizard.nrComm1->open();  // left open by an earlier test
        // The flag is reset in every pass; otherwise a test started in an earlier pass would hide
        // a missing change.
        bmaLib.bMelderTest = false;
        waehle(c.hersteller, c.typ);
        starteTest();
        EXPECT_EQ(system.intGewBMZIndex, c.code);
        EXPECT_EQ(aufrufe, c.aufrufe);
        // The port was opened before the start, so a false value here shows that the wizard closed
        // it before handing it over.
        EXPECT_EQ(wizard.nrComm1->isOpen(), c.eigenerPort);
        // Of these four codes only 22, the ESPA receiver, leaves the test flag off.
        EXPECT_EQ(bmaLib.bMelderTest, c.code != 22);
    }
}

TEST_F(WizardTestRun, KeysOfTheWizard)
{
    // The key goes to an input field and not to the wizard, so the way from the focused field to
    // the wizard is tested too.
    QTest::keyClick(wizard.cxButtonEdit2, Qt::Key_F2);
    EXPECT_FALSE(wizard.cxButton4->isHidden());

    QTest::keyClick(wizard.cxButtonEdit2, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_EQ(wizard.cxButtonEdit1->text(), QStringLiteral("ABMA-dc3500GLT"));
    EXPECT_EQ(wizard.cxButtonEdit2->text(), QStringLiteral("PBMA-dc3500GLT"));
    // Ctrl+F2 has overwritten both numbers, and the header compared below needs the usual ones.
    fuelleNummern();

    // Ctrl+F12 unlocks "Start" without a test detector.
    waehle(3, 2);
    QTest::keyClick(wizard.nrDeviceBox1, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    EXPECT_EQ(system.intGewBMZIndex, 42);
    EXPECT_FALSE(bmaLib.bMelderTest);
    EXPECT_FALSE(bmaLib.bMelderSenden);  // until "Start"
    EXPECT_TRUE(bmaLib.bTestMelderDa);
    EXPECT_FALSE(wizard.nrComm1->isOpen());
    const QStringList header = QStringList{schnittstelle()} + kopf(QStringLiteral("NSC"), QStringLiteral("F1"));
    // The BMA log gets the header without the line that announces the detector test, whereas raw
    // data and memo do get that line.
    EXPECT_EQ(bmaLog.lines(), stamped(header));
    EXPECT_EQ(rohdaten.lines(), stamped(header + QStringList{QStringLiteral("Beginn des Meldertest")}));
    EXPECT_EQ(memoLines(wizard.cxMemo1), header + QStringList{QStringLiteral("Beginn des Meldertest")});
}

TEST_F(WizardTestRun, UnlockAfterTheInterfaceTestKeepsStoringAndSendingOffUntilStart)
{
    // Puts the three flags together so one comparison covers them all. The comparisons below wrap
    // the braces in parentheses, because the macros would take the commas as separators between
    // arguments.
    struct Flags {
        bool test, speichern, senden;
        bool operator==(const Flags&) const = default;
    };
    const auto flags = [this] { return Flags{bmaLib.bMelderTest, bmaLib.bWartungStartJN, bmaLib.bMelderSenden}; };
    QList<Flags> beiZeile;
    // Takes the flags at the moment a line arrives. Reading them later would not show how that
    // line was treated.
    bmaLib.recognisers[10] = [&](const QByteArray&) { beiZeile << flags(); };
    waehle(0, 0);
    starteTest();
    ASSERT_TRUE(wizard.nrComm1->isOpen());
    EXPECT_EQ(flags(), (Flags{true, false, false}));

    QTest::keyClick(wizard.nrDeviceBox1, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_TRUE(wizard.btnStart->isEnabled());
    EXPECT_TRUE(wizard.nrComm1->isOpen());  // the raw data go on
    // A line between the unlock and "Start" is neither tested, stored nor sent.
    panel.send("F E U E R\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !beiZeile.isEmpty(); }, kWaitMs));
    EXPECT_EQ(beiZeile, QList<Flags>{(Flags{false, false, false})});

    // "Start": the maintenance window runs with storing and sending on.
    TFmWartung wartung;
    FmWartung = &wartung;
    // Puts the real start action back in place of the recorder, since the flags are changed on the
    // way to the maintenance window.
    wizard.onStart = neueWartung;
    std::optional<Flags> imFenster;
    {
        ModalScript script([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &wartung);
            // Read while the window is open, because the values that count are those in force
            // during the maintenance.
            imFenster = flags();
            return int(QDialog::Rejected);
        });
        wizard.StartClick();
    }
    // The window is a local object, so the global pointer must be cleared before the object is
    // destroyed.
    FmWartung = nullptr;
    // The value is missing if the window never opened. Stopping here avoids reading an empty
    // optional.
    ASSERT_TRUE(imFenster);
    EXPECT_EQ(*imFenster, (Flags{false, true, true}));
}

TEST_F(WizardTestRun, StartClosesThePortAndCreatesTheMaintenance)
{
    // Has to exist before the clicks, as it counts only signals sent after its creation.
    QSignalSpy closed(&wizard, &QDialog::finished);
    waehle(0, 0);
    // Calling the handler directly goes past the disabled button, so the handler itself has to
    // refuse.
    wizard.StartClick();  // not yet unlocked
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(closed.isEmpty());

    starteTest();
    ASSERT_TRUE(wizard.nrComm1->isOpen());
    wizard.SchalteStartFrei();
    // Overwrites the stored port with an empty name. The port's name found in the row after the
    // start then proves that StartClick() wrote it again.
    com.SchreibeEinstellungen(QString(), QStringLiteral("n"), QStringLiteral("1"), -1, 9600, 8);
    wizard.StartClick();

    ASSERT_EQ(starts.size(), 1);
    const Start& s = starts[0];
    EXPECT_EQ(s.vertrag, QStringLiteral("V-200"));
    EXPECT_EQ(s.anlage, QStringLiteral("A-100"));
    EXPECT_EQ(s.projekt, QStringLiteral("Klinik Süd"));
    EXPECT_EQ(s.hersteller, QStringLiteral("ESSER"));
    EXPECT_EQ(s.typ, QStringLiteral("IQ8C/M"));
    EXPECT_EQ(s.iHersteller, 0);
    EXPECT_EQ(s.iTyp, 0);
    EXPECT_EQ(s.iDrucker, 1);
    // The port must be free by now, because the maintenance started next listens on it.
    EXPECT_FALSE(wizard.nrComm1->isOpen());
    EXPECT_EQ(system.sLastABMA, QStringLiteral("A-100"));
    EXPECT_EQ(system.sLastPBMA, QStringLiteral("V-200"));
    EXPECT_EQ(gespeichert()->name, panel.slavePath());  // the port's settings stored again
    EXPECT_EQ(closed.size(), 1);
}

TEST_F(WizardTestRun, StartCreatesTheWartungRow)
{
    TFmWartung wartung;
    FmWartung = &wartung;
    // With the recorder in place no row would be written, so the real action is needed here.
    wizard.onStart = neueWartung;
    waehle(3, 1);
    // Unlocks "Start" directly. A row can therefore be created without an interface test before
    // it.
    wizard.SchalteStartFrei();
    int gezeigt = 0;
    {
        ModalScript script([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &wartung);
            ++gezeigt;
            return int(QDialog::Rejected);
        });
        wizard.StartClick();
    }
    FmWartung = nullptr;
    EXPECT_EQ(gezeigt, 1);

    QSqlQuery query(db.db());
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT * FROM Wartung")));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(QStringLiteral("VertragsNr")).toString(), QStringLiteral("V-200"));
    EXPECT_EQ(query.value(QStringLiteral("AnlagenNr")).toString(), QStringLiteral("A-100"));
    EXPECT_EQ(query.value(QStringLiteral("ProjektName")).toString(), QStringLiteral("Klinik Süd"));
    EXPECT_EQ(query.value(QStringLiteral("sHersteller")).toString(), QStringLiteral("NSC"));
    EXPECT_EQ(query.value(QStringLiteral("sAnlageTyp")).toString(), QStringLiteral("F2 Firmeware ab 14"));
    EXPECT_EQ(query.value(QStringLiteral("iHersteller")).toInt(), 3);
    EXPECT_EQ(query.value(QStringLiteral("iAnlagenTyp")).toInt(), 1);
    // NSC has no printer field, so 0 is stored as printer type.
    EXPECT_EQ(query.value(QStringLiteral("DruckerTyp")).toInt(), 0);
    EXPECT_EQ(query.value(QStringLiteral("WartungStatus")).toInt(), 0);
    // Together with the first next() this shows that exactly one row was written.
    EXPECT_FALSE(query.next());
}

TEST_F(WizardTestRun, AbbruchClosesThePortBeforeAsking)
{
    QSignalSpy closed(&wizard, &QDialog::finished);
    int nebenports = 0;
    // Counts the calls that close the additional ports, which the wizard does not hold itself.
    wizard.module.nebenportsSchliessen = [&] { ++nebenports; };
    starteTest();
    ASSERT_TRUE(wizard.nrComm1->isOpen());
    {
        ScriptedDialogs dialogs;
        // Answering no keeps the wizard open, yet the ports are closed already. Whoever goes on
        // after this has to start the interface test again.
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie wirklich den Vorgang abbrechen?"),
                       DialogButton::Nein);
        wizard.AbbruchClick();
    }
    EXPECT_FALSE(wizard.nrComm1->isOpen());
    EXPECT_EQ(nebenports, 1);
    EXPECT_TRUE(closed.isEmpty());
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie wirklich"), DialogButton::Ja);
        wizard.AbbruchClick();
    }
    // Only the second click, answered with yes, ends the dialog, and it does so without starting a
    // maintenance.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_TRUE(starts.isEmpty());
}

TEST_F(WizardTestRun, NetworkedPanelsAndIfamXAreHandedOver)
{
    struct Case {
        int hersteller, typ;
        const char* schnittstelle;  // null: the port description
        bool bmaLog;
    };
    const Case cases[] = {
        {7, 0, "Schnittstelle : WEB API ", true},
        {1, 3, "Schnittstelle : IP ", true},
        {8, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hersteller);
        bmaLog.clear();
        rohdaten.clear();
        wizard.cxMemo1->clear();
        QList<TFmWartungsStartNeu::Anlagendaten> uebergeben;
        // Collects what the wizard hands over. The hook refers to the list of this pass and is
        // therefore set again in each one; both networked panels share the same recorder.
        wizard.module.clssLesen = [&](const TFmWartungsStartNeu::Anlagendaten& d) { uebergeben << d; };
        wizard.module.dc3500Lesen = wizard.module.clssLesen;
        QSignalSpy closed(&wizard, &QDialog::finished);
        waehle(c.hersteller, c.typ);
        // The texts are taken before the click, while the boxes still show the selection being
        // tested.
        const QString typText = wizard.cbAnlagenTyp->currentText();
        const QString herstellerText = wizard.cbHersteller->currentText();
        // Called directly instead of through starteTest(), because these panels start without the
        // question about the connection test.
        wizard.cxButton3Click();

        EXPECT_EQ(closed.size(), 1);
        EXPECT_FALSE(wizard.nrComm1->isOpen());
        const QStringList header = QStringList{c.schnittstelle ? QString::fromUtf8(c.schnittstelle) : schnittstelle()}
            + kopf(herstellerText, typText);
        // The header ends with the technician's line; the announcement of a detector test is
        // absent, as none begins here.
        EXPECT_EQ(rohdaten.lines(), stamped(header));
        if (c.bmaLog) {
            EXPECT_EQ(bmaLog.lines(), stamped(header));
            EXPECT_TRUE(wizard.cxMemo1->toPlainText().isEmpty());
            ASSERT_EQ(uebergeben.size(), 1);
            const auto& d = uebergeben[0];
            EXPECT_EQ(d.stAnlagenNr, QStringLiteral("A-100"));
            EXPECT_EQ(d.stVertragsNr, QStringLiteral("V-200"));
            EXPECT_EQ(d.stProjekBez, QStringLiteral("Klinik Süd"));
            EXPECT_EQ(d.stHersteller, herstellerText);
            EXPECT_EQ(d.itHerstellerInd, c.hersteller);
            EXPECT_EQ(d.stAnlagenTyp, typText);
            EXPECT_EQ(d.itAnlagenInd, c.typ);
        } else {
            // IFAM X writes to raw data and memo only, and neither of the two hooks is called for
            // it.
            EXPECT_TRUE(bmaLog.isEmpty());
            EXPECT_EQ(memoLines(wizard.cxMemo1), header);
            EXPECT_TRUE(uebergeben.isEmpty());
            EXPECT_EQ(typText, QStringLiteral("IFamX"));
        }
    }
    EXPECT_TRUE(starts.isEmpty());

    // Without its read window the networked panel is not handed over.
    wizard.module.clssLesen = nullptr;
    QSignalSpy closed(&wizard, &QDialog::finished);
    waehle(7, 0);
    bmaLog.clear();
    wizard.cxButton3Click();
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(bmaLog.isEmpty());
}

TEST_F(WizardTest, PickerTakesOverTheChosenMaintenance)
{
    neu();
    EXPECT_FALSE(wizard.actWartungHolen->isEnabled());  // no picker registered

    // The order is contract number, system number, maker and type, so 3 and 2 must lead to "NSC"
    // and "F1".
    std::optional<TFmWartungsStartNeu::GewaehlteWartung> auswahl = TFmWartungsStartNeu::GewaehlteWartung{
        QStringLiteral("V-9"), QStringLiteral("A-9"), 3, 2};
    // The hook refers to `auswahl`, so changing that variable later also changes what the next
    // call returns.
    wizard.module.holeWartung = [&] { return auswahl; };
    // The action is enabled during the showing, so a hook registered afterwards takes effect only
    // at the next one.
    neu();
    ASSERT_TRUE(wizard.actWartungHolen->isEnabled());
    wizard.actWartungHolen->trigger();
    EXPECT_EQ(wizard.cxButtonEdit2->text(), QStringLiteral("V-9"));
    EXPECT_EQ(wizard.cxButtonEdit1->text(), QStringLiteral("A-9"));
    EXPECT_EQ(wizard.cbHersteller->currentText(), QStringLiteral("NSC"));
    EXPECT_EQ(wizard.cbAnlagenTyp->currentText(), QStringLiteral("F1"));

    auswahl.reset();  // cancelled
    wizard.cxButtonEdit1->setText(QStringLiteral("bleibt"));
    // An empty result means the picker was cancelled, and the text entered before must remain.
    wizard.actWartungHolen->trigger();
    EXPECT_EQ(wizard.cxButtonEdit1->text(), QStringLiteral("bleibt"));
}

// ---- inspection choice -------------------------------------------------------------

TEST_F(WizardTest, InspectionChoiceSetsTheKindAndOpensItsWindow)
{
    TFrmWahlDerWartung wahl;
    EXPECT_EQ(wahl.windowTitle(), QStringLiteral("Wahl der Wartung"));
    EXPECT_EQ(wahl.cxButton1->text(), QStringLiteral("BMA Prüfung"));
    EXPECT_EQ(wahl.cxButton2->text(), QStringLiteral("EMA Prüfung"));
    EXPECT_EQ(wahl.cxButton3->text(), QStringLiteral("SRA Prüfung"));

    // "BMA Prüfung" prepares and shows the wizard, then the choice closes.
    QSignalSpy closed(&wahl, &QDialog::finished);
    // Leaves an old text in the wizard. Finding the field empty afterwards shows that the button
    // prepared the wizard and did not merely show it.
    wizard.cxButtonEdit1->setText(QStringLiteral("alt"));
    int gezeigt = 0;
    {
        ModalScript script([&](QDialog& dialog) {
            EXPECT_EQ(&dialog, &wizard);
            ++gezeigt;
            return int(QDialog::Rejected);
        });
        wahl.cxButton1Click();
    }
    EXPECT_EQ(gezeigt, 1);
    EXPECT_EQ(system.itArtDerWartung, 1);
    EXPECT_TRUE(wizard.cxButtonEdit1->text().isEmpty());
    EXPECT_EQ(closed.size(), 1);

    // "EMA Prüfung" needs the right and its window; "SRA Prüfung" its window.
    int ema = 0, sra = 0;
    // The right alone is not enough: as long as no window is registered, both buttons stay
    // disabled.
    system.itEMA_1_JN = 1;
    wahl.AktualisiereKnoepfe();
    EXPECT_FALSE(wahl.cxButton2->isEnabled());
    EXPECT_FALSE(wahl.cxButton3->isEnabled());
    wahl.setEmaPruefung([&] { ++ema; });
    wahl.setSraPruefung([&] { ++sra; });
    // The opposite case, a window without the right. The two conditions are tested apart, so
    // neither can stand in for the other.
    system.itEMA_1_JN = 0;
    wahl.AktualisiereKnoepfe();
    EXPECT_FALSE(wahl.cxButton2->isEnabled());
    // The direct call goes past the disabled button, so the handler has to check the right itself.
    wahl.cxButton2Click();
    EXPECT_EQ(ema, 0);
    system.itEMA_1_JN = 1;
    wahl.AktualisiereKnoepfe();
    EXPECT_TRUE(wahl.cxButton2->isEnabled());
    EXPECT_TRUE(wahl.cxButton3->isEnabled());

    wahl.cxButton2Click();
    EXPECT_EQ(ema, 1);
    EXPECT_EQ(system.itArtDerWartung, 2);
    wahl.cxButton3Click();
    EXPECT_EQ(sra, 1);
    EXPECT_EQ(system.itArtDerWartung, 3);
    // One closing for each of the three successful choices; the refused EMA click does not count.
    EXPECT_EQ(closed.size(), 3);
}

}  // namespace

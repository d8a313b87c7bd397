/*
 * Checks the login dialog and the start routine CheckCLoudSetting() against a local peer whose
 * answer depends on the password found in the token. The dialog is reached in two ways: directly,
 * with entries made by fillOne(), or through CheckCLoudSetting(), which reads the CloudServer
 * table and opens its windows modally, so that a ModalScript has to act as the user. An attempt
 * runs from the typed fields through the login button to Timer1Timer(), which evaluates the
 * answer, shows messages and closes the window or leaves it open. The tests call that tick by hand
 * and so do not wait for the timer interval.
 */
#include "cloud/login.h"

#include "app/cloudsetting.h"
#include "app/mainwindow.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "peers/httpspeer.h"
#include "platform/basefolder.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "platform/waits.h"
#include "support/accessiblenames.h"
#include "support/appdatabase.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "support/modalscript.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using platform::DialogKind;

namespace {

// Shared by both ends: SetUp stores it as the signing key of the program, the peer signs its
// answers with it, and one test verifies the sent token with it.
const QByteArray kKey = "Login4711Test";
const QByteArray kHeader = R"({"alg":"HS256","typ":"JWT"})";
const QString kRichtig = QStringLiteral("richtig");  // the password the peer accepts
const QString kKaputt = QStringLiteral("kaputt");  // answered with claims that are no JSON
const QString kZeilenende = QStringLiteral("zeilenende");  // accepted, the answer ends in a line break
const QString kFunkloch = QStringLiteral("funkloch");  // never answered: the request times out
// Shown in place of any evaluation when a fourth answer arrives, even if that answer would have
// accepted the login.
const QString kLimit = QStringLiteral("Error: Sie habe die max. Anzahl der Loginversuche überschritten");
const QString kRefused = QStringLiteral("Login fehlgeschlagen, bitte prüfen sie ihre Angaben");
// Only the beginning of the message; the full text goes on with "(Zeitüberschreitung)" and advice
// on what to check.
const QString kKeineAntwort = QStringLiteral("Error: Der Server api.brelinka.test antwortet nicht");

// The cloud's login: answers by the password in the signed token.
HttpsPeer::Response loginAnswer(const HttpsPeer::Request& request)
{
    // The compact token consists of header, claims and signature, joined by dots. All its
    // characters are ASCII, so Latin-1 loses nothing.
    const QList<QByteArray> parts =
        request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toLatin1().split('.');
    // Guards the access to parts[1] below. The signature is not checked here;
    // GoodLoginSetsTenantTechnicianAndSystemValues does that on the recorded request.
    if (parts.size() != 3)
        return HttpsPeer::Response::httpError(400);
    // Tokens use the URL alphabet with "-" and "_", which the default Base64 alphabet does not
    // contain.
    const QByteArray claims = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
    const auto sent = nlohmann::json::parse(claims.toStdString(), nullptr, false);
    // Claims that cannot be parsed or carry no password give an empty string, which ends in the
    // refusal below.
    const QString pass = sent.is_object() && sent.contains("pass")
        ? QString::fromStdString(sent["pass"].get<std::string>())
        : QString();
    // Leaves the request open, so it ends only when the client's transfer timeout expires. Tests
    // that use it shorten the timeout first.
    if (pass == kFunkloch)
        return HttpsPeer::Response::stall();
    // Three kinds of content: acceptance with success 1 and the technician number T-77, a text
    // that is no JSON, and a refusal with success 0. A refusal is therefore still a complete
    // answer and counts as an attempt.
    QByteArray answer;
    if (pass == kRichtig || pass == kZeilenende)
        answer = R"({"usrHash":"h-1","success":1,"useAppPriv":"1","showFiles":"0","tid":"T-77",)"
                 R"("priv":{"modul":{"showFileStorage":false,"ema_1":1,"ema_2":0}}})";
    else if (pass == kKaputt)
        answer = "kein json";
    else
        answer = R"({"usrHash":"h-1","success":0,"useAppPriv":"0","showFiles":"0","errorStr":"loginFails"})";
    // The unparsable text is signed with the right key too, so that case fails at the JSON and not
    // at the signature.
    const QByteArray token = TFmTokenLib::signCompact(kHeader, answer, kKey).toLatin1();
    // The line break stands outside the signed token, so the client has to get past it before it
    // can use the signature.
    return HttpsPeer::Response::json(pass == kZeilenende ? token + "\r\n" : token);
}

// gtest builds a new fixture for each test, so server list, counter and modules start fresh. Cases
// that need neither peer nor database use plain TEST with a TFmLogin of their own.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmSystemLib = &system;
        FmTechnikerLib = &techniker;
        FmMandantlib = &mandant;
        FmCloudAPI = &cloud;
        FmTokenLib = &token;
        FmCloudDetailSetting = &detail;
        FmLogin = &login;
        // Stored as Latin-1 text of the same bytes the peer signs with; a different key would make
        // its answers unverifiable.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kTokenSigningKey), QString::fromLatin1(kKey));
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        peer.setHandler(loginAnswer);
    }
    // Undoes the process-wide state: the route to the peer, the timeout some tests shorten to 300
    // ms, and the pointers to members that are about to be destroyed.
    void TearDown() override
    {
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile({});
        platform::http::setTransferTimeout(30000);
        FmLogin = nullptr;
        FmCloudDetailSetting = nullptr;
        FmTokenLib = nullptr;
        FmCloudAPI = nullptr;
        FmMandantlib = nullptr;
        FmTechnikerLib = nullptr;
        FmSystemLib = nullptr;
    }

    // Writes a row directly, past the entry dialog, so that tests can store values the dialog
    // would not produce. The transfer values are QVariants for that reason: a number, a text such
    // as "FTP" or NULL. ApiLink and WebLink receive the same address through the repeated
    // placeholder.
    void addServer(const QString& name, const QString& apiLink, const QVariant& upload = 0,
                   const QVariant& mussInName = 0)
    {
        QSqlQuery q(app.db());
        q.prepare(QStringLiteral("Insert into CloudServer (DSN, Bezeichnung, ApiLink, WebLink, Mandant, DateiUpload, "
                                 "MussInName) values (:dsn, :bez, :api, :api, 'brelinka', :up, :name)"));
        q.bindValue(QStringLiteral(":dsn"), TFmSystemLib::HoleKey());
        q.bindValue(QStringLiteral(":bez"), name);
        q.bindValue(QStringLiteral(":api"), apiLink);
        q.bindValue(QStringLiteral(":up"), upload);
        q.bindValue(QStringLiteral(":name"), mussInName);
        ASSERT_TRUE(q.exec());
    }

    // Appends an entry without touching the database: the current size is the next free index, so
    // a first call fills entry 0 and a second call entry 1. The fixed transfer values are "2" and
    // "0".
    void fillOne(const QString& name = QStringLiteral("Brelinka"),
                 const QString& apiLink = QStringLiteral("brelinka.test"))
    {
        login.FuelleRecord(login.recCloudServer.size(), name, apiLink, {}, {}, {}, QStringLiteral("brelinka"),
                           QStringLiteral("2"), QStringLiteral("0"));
    }

    // One login: types the values, presses "Login" and lets the timer tick once.
    void attempt(const QString& user, const QString& pass)
    {
        login.editBenutzer()->setText(user);
        login.editKennwort()->setText(pass);
        // By the time the click returns, the request has to be answered or failed, because the
        // tick called below does not wait for an outcome; it only evaluates one that is there.
        login.buttonLogin()->click();
        EXPECT_TRUE(login.Timer1->isActive());
        login.Timer1Timer();
    }

    // Reads the visible list and not recCloudServer, so a test sees what the user can choose from.
    QStringList serverNames() const
    {
        QStringList names;
        for (int i = 0; i < login.listeServer()->count(); ++i)
            names << login.listeServer()->itemText(i);
        return names;
    }

    AppDatabase app;  // first: it holds the base folder
    // The names the peer answers for. "brelinka.test" leads to the first and "nord.servicing.test"
    // to the second; a request for another name fails on the certificate.
    HttpsPeer peer{{QStringLiteral("api.brelinka.test"), QStringLiteral("apinord.servicing.test")}};
    TFmSystemLib system;
    TFmTechnikerLib techniker;
    TFmMandantlib mandant;
    TFmCloudAPI cloud;
    TFmTokenLib token;
    TFmCloudDetailSetting detail;
    // Declared last and therefore destroyed first, while the modules it works with still exist.
    TFmLogin login;
};

// ---- the server list ----------------------------------------------------------

TEST(LoginServerList, ApiAddressIsDerivedFromTheStoredAddress)
{
    // The number of dots decides. Up to one dot, "api." is put in front: "brelinka.de" becomes
    // "api.brelinka.de". From two dots on, "api" is joined to the first label:
    // "mandant.servicing.de" becomes "apimandant.servicing.de". A dot at the very end does not
    // count, so "brelinka.de." is still treated as having one.
    const struct {
        const char* stored;
        const char* api;
    } cases[] = {
        {"brelinka.de", "https://api.brelinka.de"},
        {"localhost", "https://api.localhost"},
        {"mandant.servicing.de", "https://apimandant.servicing.de"},
        {"a.b.c.de", "https://apia.b.c.de"},
        {"brelinka.de.", "https://api.brelinka.de."},  // the last character is not counted
        {"mandant.servicing.de.", "https://apimandant.servicing.de."},
    };
    TFmLogin login;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(TFmLogin::apiLinkAus(QString::fromLatin1(c.stored)), QString::fromLatin1(c.api));
        // Empties the list left by the previous case, so that index 0 is the next free one again.
        login.LeereRecord();
        // The fourth argument must not turn up anywhere: web link and update link are both
        // expected to be the stored address, without the "api" prefix. The two empty transfer
        // values at the end have to read as 0.
        login.FuelleRecord(0, QStringLiteral("Name"), QString::fromLatin1(c.stored), QStringLiteral("unbenutzt"),
                           QStringLiteral("admin"), QStringLiteral("T1"), QStringLiteral("brelinka"), QString(),
                           QString());
        ASSERT_EQ(login.recCloudServer.size(), 1);
        const RecCloudServer& e = login.recCloudServer.first();
        EXPECT_EQ(e.iComboIndex, 0);
        EXPECT_EQ(e.strApiLink, QString::fromLatin1(c.api));
        EXPECT_EQ(e.strWebLink, QString::fromLatin1(c.stored));
        EXPECT_EQ(e.strUpdateLink, QString::fromLatin1(c.stored));
        EXPECT_EQ(e.strAdminLink, "admin");
        EXPECT_EQ(e.strTechID, "T1");
        EXPECT_EQ(e.intDateiUpload, 0);
        EXPECT_EQ(e.intMussInName, 0);
        EXPECT_FALSE(e.bGewEintrag);
    }
}

// Blanks around a number are accepted, so " 2 " gives 2. Other text raises platform::Error with
// the name of the column.
TEST(LoginServerList, TransferValueThatIsNoNumberNamesItsColumn)
{
    TFmLogin login;
    login.FuelleRecord(0, QStringLiteral("A"), QStringLiteral("a.de"), {}, {}, {}, {}, QStringLiteral(" 2 "),
                       QString());
    EXPECT_EQ(login.recCloudServer[0].intDateiUpload, 2);
    // Each pair holds one bad value beside a good one, so the message has to name the right column
    // and not simply the first.
    for (const auto& [upload, name, column] :
         {std::tuple{"FTP", "0", "DateiUpload"}, std::tuple{"1", "x", "MussInName"}}) {
        try {
            login.FuelleRecord(1, QStringLiteral("B"), QStringLiteral("b.de"), {}, {}, {}, {}, QLatin1String(upload),
                               QLatin1String(name));
            ADD_FAILURE() << "no error for " << column;
        } catch (const platform::Error& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(column))) << e.what();
        }
    }
    // The failed calls added nothing. Record list and visible list must keep the same length,
    // because the index in one selects the entry in the other.
    EXPECT_EQ(login.recCloudServer.size(), 1);
    EXPECT_EQ(login.listeServer()->count(), 1);
}

TEST_F(LoginTest, ChoosingAServerSetsOnlyItsUploadSwitch)
{
    // Upload value 1 switches on FTP, 2 the cloud upload and 0 neither. An empty MussInName counts
    // as 0.
    const struct {
        const char* upload;
        const char* mussInName;
        bool ftp, cloudUpload;
        int datenUpload, mussInNameValue;
    } cases[] = {
        {"1", "2", true, false, 1, 2},
        {"2", "1", false, true, 2, 1},
        {"0", "", false, false, 0, 0},
    };
    for (int i = 0; i < 3; ++i)
        login.FuelleRecord(i, QStringLiteral("S%1").arg(i), QStringLiteral("s%1.de").arg(i), {}, {}, {}, {},
                           QLatin1String(cases[i].upload), QLatin1String(cases[i].mussInName));

    // Calling SetzeGewEintrag() and choosing in the list must have the same effect.
    for (const bool byList : {false, true}) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "entry " << i << (byList ? " chosen in the list" : ""));
            // A combo box reports only a change of its index. Going to -1 first makes the
            // selection below a change even if entry i is current already. It happens before the
            // values are spoiled, so it cannot affect the checks.
            if (byList)
                login.listeServer()->setCurrentIndex(-1);
            // Both switches on and the value 9 match none of the cases, so a value that is not
            // written is noticed.
            cloud.bFTPUpload = cloud.bDateiUpLoad = true;
            system.iDatenUpload = system.iMussInName = 9;
            if (byList) {
                login.listeServer()->setCurrentIndex(i);
            } else {
                login.SetzeGewEintrag(i);
            }
            EXPECT_EQ(cloud.bFTPUpload, cases[i].ftp);
            EXPECT_EQ(cloud.bDateiUpLoad, cases[i].cloudUpload);
            EXPECT_EQ(system.iDatenUpload, cases[i].datenUpload);
            EXPECT_EQ(system.iMussInName, cases[i].mussInNameValue);
            // Choosing an entry must also take the mark from the one chosen before.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(login.recCloudServer[k].bGewEintrag, k == i) << k;
        }
    }
}

TEST_F(LoginTest, MoreThanElevenServersAreAllListedInOrder)
{
    QStringList expected;
    for (int i = 1; i <= 14; ++i) {
        // The padding to two digits makes the order by name equal to the order of insertion.
        expected << QStringLiteral("Server %1").arg(i, 2, 10, QLatin1Char('0'));
        // The first one is the peer's address; the others have two dots.
        addServer(expected.last(),
                  i == 1 ? QStringLiteral("brelinka.test") : QStringLiteral("s%1.brelinka.test").arg(i), i % 3, 0);
    }
    QStringList listed;
    // The lambda acts as the user while CheckCLoudSetting() has the dialog open, and its return
    // value becomes the dialog's result. The script has to exist before that call.
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &login);
        dialog.show();
        listed = serverNames();
        EXPECT_EQ(login.listeServer()->currentIndex(), 0);
        // Index 13 is the fourteenth server, whose upload value is 14 % 3 = 2.
        login.listeServer()->setCurrentIndex(13);
        EXPECT_EQ(system.iDatenUpload, 14 % 3);
        // Back to the first entry, because its address is the only one here that leads to a host
        // name of the peer: "s14.brelinka.test", for instance, becomes "apis14.brelinka.test".
        login.listeServer()->setCurrentIndex(0);
        attempt(QStringLiteral("meier"), kRichtig);
        return dialog.result();
    });

    CheckCLoudSetting();

    EXPECT_EQ(listed, expected);
    ASSERT_EQ(login.recCloudServer.size(), 14);
    for (int i = 0; i < 14; ++i) {
        // Index i holds server i + 1, hence the shifted remainder: entry 0 has 1, entry 1 has 2
        // and entry 2 has 0.
        EXPECT_EQ(login.recCloudServer[i].iComboIndex, i);
        EXPECT_EQ(login.recCloudServer[i].intDateiUpload, (i + 1) % 3);
    }
    EXPECT_EQ(login.recCloudServer[13].strApiLink, "https://apis14.brelinka.test");
    EXPECT_TRUE(login.bLoginOK);
    EXPECT_FALSE(platform::programEnding());
}

TEST_F(LoginTest, FirstStartEntryDialogAddsTheServerBeforeTheLogin)
{
    // Both states count as a first start: no row at all, or a first row without an address. In the
    // second the existing row stays and the new one is listed after it.
    const struct {
        const char* name;
        bool emptyFirstRow;  // else the table is empty
        QStringList listed;
    } cases[] = {
        {"empty table", false, {QStringLiteral("Brelinka Süd")}},
        {"first row without ApiLink", true, {QStringLiteral("Alt"), QStringLiteral("Brelinka Süd")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the row the previous case saved. The login object is reused as well, so the
        // exact list expected below also shows that its old entries are dropped.
        QSqlQuery(app.db()).exec(QStringLiteral("Delete from CloudServer"));
        peer.clearRequests();
        if (c.emptyFirstRow)
            addServer(QStringLiteral("Alt"), QString());
        QStringList order;
        ModalScript modal([&](QDialog& dialog) {
            // One script serves both windows and tells them apart by address. The recorded order
            // proves that the entry dialog came first.
            if (&dialog == &detail) {
                order << QStringLiteral("entry");
                dialog.show();
                EXPECT_TRUE(detail.editBezeichnung()->text().isEmpty());
                // The preset is left as it is and must arrive in the table as DateiUpload 2.
                EXPECT_EQ(detail.listeDateiuebertragung()->currentText(), "CLOUD");
                detail.editBezeichnung()->setText(QStringLiteral("Brelinka Süd"));
                // Typed key by key, as a user would, and in mixed case; the stored address is
                // expected in lower case.
                QTest::keyClicks(detail.editApiLink(), QStringLiteral("Brelinka.TEST"));
                detail.listeMussInName()->setCurrentIndex(2);
                detail.buttonAnwenden()->click();
                return dialog.result();
            }
            EXPECT_EQ(&dialog, &login);
            order << QStringLiteral("login");
            dialog.show();
            EXPECT_EQ(serverNames(), c.listed);
            // Picks the entry just added. In the second case the first one is "Alt", which has no
            // address to send to.
            login.listeServer()->setCurrentIndex(login.listeServer()->count() - 1);
            attempt(QStringLiteral("meier"), kRichtig);
            return dialog.result();
        });

        CheckCLoudSetting();

        EXPECT_EQ(order, (QStringList{"entry", "login"}));
        EXPECT_TRUE(login.bLoginOK);
        // One request in total: saving the server entry sends nothing, and only the login does.
        ASSERT_EQ(peer.requests().size(), 1);
        EXPECT_EQ(peer.requests().first().host, "api.brelinka.test");

        QSqlQuery q(app.db());
        // Sorted downwards, so the first row read is the newest one and not "Alt".
        ASSERT_TRUE(q.exec(QStringLiteral("Select * from CloudServer order by SatzID desc")) && q.next());
        EXPECT_EQ(q.value("Bezeichnung").toString(), QStringLiteral("Brelinka Süd"));
        EXPECT_EQ(q.value("ApiLink").toString(), "brelinka.test");
        // The dialog asks for one address, and it is stored in both link columns.
        EXPECT_EQ(q.value("WebLink").toString(), "brelinka.test");
        EXPECT_EQ(q.value("AdminLink").toString(), "");
        EXPECT_EQ(q.value("TechnikerID").toString(), "");
        EXPECT_EQ(q.value("Mandant").toString(), "brelinka");
        EXPECT_EQ(q.value("DateiUpload").toInt(), 2);
        EXPECT_EQ(q.value("MussInName").toInt(), 2);
        EXPECT_EQ(q.value("DSN").toString().size(), 38);
    }
}

TEST_F(LoginTest, RowWithTransferTextStopsTheStartNamingTheColumn)
{
    addServer(QStringLiteral("Gut"), QStringLiteral("gut.test"));
    // The bad row comes second, so a good one before it does not keep the start from failing.
    addServer(QStringLiteral("Kaputt"), QStringLiteral("kaputt.test"), QStringLiteral("FTP"));
    try {
        CheckCLoudSetting();  // no modal window: the failing runner would fail the test
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("DateiUpload"))) << e.what();
    }
    // The error reaches the caller as an exception; it does not request the end of the program.
    EXPECT_FALSE(platform::programEnding());
}

// NULL differs from an unreadable text: it counts as 0 and the start goes on.
TEST_F(LoginTest, NullTransferValuesReadAsZero)
{
    addServer(QStringLiteral("Ohne Werte"), QStringLiteral("brelinka.test"), QVariant(), QVariant());
    ModalScript modal([&](QDialog& dialog) {
        dialog.show();
        attempt(QStringLiteral("meier"), kRichtig);
        return dialog.result();
    });
    CheckCLoudSetting();
    ASSERT_EQ(login.recCloudServer.size(), 1);
    EXPECT_EQ(login.recCloudServer[0].intDateiUpload, 0);
    EXPECT_EQ(login.recCloudServer[0].intMussInName, 0);
    EXPECT_TRUE(login.bLoginOK);
}

// ---- the dialog -------------------------------------------------------------

TEST_F(LoginTest, ShowReadsTheLastUserAndEachAttemptStoresItWithoutThePassword)
{
    {
        // The block ends before the dialog is shown, because QSettings has written its values at
        // the latest when it is destroyed.
        QSettings ini(QDir(platform::baseFolder()).filePath(QStringLiteral("LastLogin.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Login/User"), QStringLiteral("jürgen"));
    }
    fillOne();
    // A password left in the field must be gone after the next showing, while the user name is
    // filled in from the file.
    login.editKennwort()->setText(QStringLiteral("vom letzten Mal"));
    login.show();
    EXPECT_EQ(login.editBenutzer()->text(), QStringLiteral("jürgen"));
    EXPECT_TRUE(login.editKennwort()->text().isEmpty());
    EXPECT_EQ(login.iVersuche, 0);
    EXPECT_FALSE(login.bLoginOK);

    ScriptedDialogs dialogs;
    // Two refusals are announced in advance, one for each attempt below.
    dialogs.expect(DialogKind::Informationen, kRefused).expect(DialogKind::Informationen, kRefused);
    for (const QString& user : {QStringLiteral("schulze"), QStringLiteral("huber")}) {
        // Both passwords begin with "Geheim", so a single search in the file finds a trace of
        // either.
        attempt(user, QStringLiteral("Geheim-%1").arg(user));
        EXPECT_EQ(TFmLogin::LeseBenutzer(), user);
    }
    QFile file(QDir(platform::baseFolder()).filePath(QStringLiteral("LastLogin.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The raw bytes are read, not the settings, so that a password under any other key would be
    // found as well.
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("[Login]"));
    EXPECT_TRUE(content.contains("User=huber"));
    EXPECT_FALSE(content.contains("Geheim"));
    EXPECT_TRUE(login.isVisible());
}

// A missing file is not an error on reading, and the first write creates it.
TEST_F(LoginTest, MissingLastLoginFileGivesAnEmptyUser)
{
    EXPECT_EQ(TFmLogin::LeseBenutzer(), QString());
    TFmLogin::SchreibeBenutzer(QStringLiteral("neu"));
    EXPECT_TRUE(QFile::exists(QDir(platform::baseFolder()).filePath(QStringLiteral("LastLogin.ini"))));
    EXPECT_EQ(TFmLogin::LeseBenutzer(), QStringLiteral("neu"));
}

TEST_F(LoginTest, TimerEvaluatesOnlyAnsweredAttemptsUpToTheLimit)
{
    // versuche is the expected counter. It rises with each evaluated answer, including refusals
    // and unreadable ones, but not with a timeout. At 3 the next answer closes the window without
    // being evaluated and the counter stays at 3. In the last case the passwords 1, 3 and 4 are
    // refused, 2 and 5 time out, and the right one is the fourth answer, so it comes too late.
    const struct {
        const char* name;
        QStringList passwords;
        QList<QPair<DialogKind, QString>> messages;
        bool loggedIn;
        int versuche;
    } cases[] = {
        {"good", {kRichtig}, {}, true, 1},
        {"refused_then_good", {"falsch", kRichtig}, {{DialogKind::Informationen, kRefused}}, true, 2},
        {"error_refused_good",
         {kKaputt, "falsch", kRichtig},
         {{DialogKind::Fehler, "Error: Fehler beim JSON Parsen"}, {DialogKind::Informationen, kRefused}},
         true,
         3},
        {"fourth_answer_ends_even_when_right",
         {"falsch", "falsch", "falsch", kRichtig},
         {{DialogKind::Informationen, kRefused},
          {DialogKind::Informationen, kRefused},
          {DialogKind::Informationen, kRefused},
          {DialogKind::Fehler, kLimit}},
         false,
         3},
        {"answer_ending_in_a_line_break", {kZeilenende}, {}, true, 1},
        {"requests_without_answer_count_no_attempt",
         {kFunkloch, kFunkloch, kFunkloch, kRichtig},
         {{DialogKind::Fehler, kKeineAntwort},
          {DialogKind::Fehler, kKeineAntwort},
          {DialogKind::Fehler, kKeineAntwort}},
         true,
         1},
        {"fourth_answer_ends_whatever_failed_between",
         {"falsch", kFunkloch, "falsch", "falsch", kFunkloch, kRichtig},
         {{DialogKind::Informationen, kRefused},
          {DialogKind::Fehler, kKeineAntwort},
          {DialogKind::Informationen, kRefused},
          {DialogKind::Informationen, kRefused},
          {DialogKind::Fehler, kKeineAntwort},
          {DialogKind::Fehler, kLimit}},
         false,
         3},
    };
    // Lets each stalled request fail after 0.3 seconds; TearDown puts the normal value back.
    platform::http::setTransferTimeout(300);
    fillOne();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        login.show();
        // The window is reused for all cases, so showing it has to reset the counter the previous
        // case left behind.
        ASSERT_EQ(login.iVersuche, 0);

        // Without an answer the timer keeps running and does nothing.
        token.Init();
        // Started by hand, after token.Init(), so that the tick runs without any login having been
        // sent in this case.
        login.Timer1->start();
        login.Timer1Timer();
        EXPECT_EQ(login.iVersuche, 0);
        EXPECT_TRUE(login.isVisible());
        EXPECT_TRUE(login.Timer1->isActive());
        // Stopped again so that the check in attempt() proves that the click itself starts the
        // timer.
        login.Timer1->stop();

        ScriptedDialogs dialogs;
        for (const auto& [kind, text] : c.messages)
            dialogs.expect(kind, text);
        // The window has to be open before every attempt: nothing but a success or the limit may
        // close it. Each evaluated tick also stops the timer, even when a message was shown.
        for (int i = 0; i < c.passwords.size(); ++i) {
            EXPECT_TRUE(login.isVisible()) << "attempt " << i + 1;
            attempt(QStringLiteral("meier"), c.passwords[i]);
            EXPECT_FALSE(login.Timer1->isActive());
        }
        // Every attempt reached the peer once, including those it never answered and the one
        // beyond the limit.
        EXPECT_EQ(int(peer.requests().size()), int(c.passwords.size()));
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(login.bLoginOK, c.loggedIn);
        EXPECT_EQ(login.result(), c.loggedIn ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(login.iVersuche, c.versuche);
        EXPECT_TRUE(dialogs.allAnswered());
        peer.clearRequests();
        // A successful case leaves the user name in the system state, and the next case should
        // start without it.
        system.strUser.clear();
    }
}

// A request that got no answer says what went wrong and what to check, names
// the server by its host name and counts no attempt.
TEST_F(LoginTest, RequestWithoutAnswerSaysWhatToCheckAndCountsNoAttempt)
{
    // setUp breaks one thing after the normal route has been restored. For "fremd.test" the
    // request still reaches the peer, whose certificate does not carry that name. For
    // "brelinka.invalid" the proxy is removed so that the name is resolved locally, and the ending
    // ".invalid" is reserved never to resolve.
    const struct {
        const char* name;
        const char* apiLink;  // the stored server address
        std::function<void()> setUp;
        const char* host;
        QStringList parts;  // in the text after "Error: "
    } cases[] = {
        {"certificate not trusted",
         "brelinka.test",
         [] { platform::http::setExtraCaFile({}); },
         "api.brelinka.test",
         {"Dem Zertifikat des Servers api.brelinka.test wird nicht vertraut", "TLS/ExtraCaFile"}},
        {"certificate for another name",
         "fremd.test",
         [] {},
         "api.fremd.test",
         {"Das Zertifikat des Servers api.fremd.test ist nicht für diesen Namen ausgestellt", "Servernamen"}},
        {"name that does not resolve",
         "brelinka.invalid",
         [] { platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy)); },
         "api.brelinka.invalid",
         {"Der Servername api.brelinka.invalid lässt sich nicht auflösen", "Netzwerkverbindung"}},
        {"no answer in time",
         "brelinka.test",
         [this] {
             // Shortened because the peer never answers here, and the case would otherwise last
             // the full 30 seconds.
             platform::http::setTransferTimeout(300);
             peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::stall(); });
         },
         "api.brelinka.test",
         {"Der Server api.brelinka.test antwortet nicht (Zeitüberschreitung)", "Proxy-Einstellungen"}},
        {"connection closed",
         "brelinka.test",
         [this] { peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::drop(); }); },
         "api.brelinka.test",
         {"Keine Verbindung zum Server api.brelinka.test", "Netzwerkverbindung"}},
        {"server error",
         "brelinka.test",
         [this] { peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::httpError(503); }); },
         "api.brelinka.test",
         {"Der Server api.brelinka.test hat die Anmeldung mit dem HTTP-Status 503 beantwortet"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores route, timeout and handler, since the setUp of the previous case may have
        // changed any of them.
        ASSERT_TRUE(routeRequestsTo(peer));
        platform::http::setTransferTimeout(30000);
        peer.setHandler(loginAnswer);
        // Leaves the server of this case as the only entry, so no choice in the list is needed.
        login.LeereRecord();
        fillOne(QStringLiteral("Server"), QString::fromLatin1(c.apiLink));
        login.show();
        c.setUp();

        ScriptedDialogs dialogs;
        // The first part is only the beginning of the expected message. The complete text is taken
        // from the record and examined below.
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Error: ") + c.parts.first());
        attempt(QStringLiteral("meier"), kRichtig);
        ASSERT_EQ(dialogs.shown().size(), 1);
        const QString text = dialogs.shown().first().text;
        // Checked first because the search for foreign words skips these 7 characters; the prefix
        // itself contains "Error", which is one of them.
        ASSERT_TRUE(text.startsWith(QStringLiteral("Error: "))) << text.toStdString();
        for (const QString& part : c.parts)
            EXPECT_TRUE(text.contains(part)) << text.toStdString();
        // Qt's names of the fault, the request and the password stay out.
        for (const QString& foreign :
             {QStringLiteral("Error"), QStringLiteral("Unable"), QStringLiteral("Mismatch"), QStringLiteral("token"),
              QStringLiteral("api.php"), QStringLiteral("https://"), kRichtig})
            EXPECT_FALSE(text.mid(7).contains(foreign)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.host)));
        // Although the right password was sent, the failure neither counts nor closes the window,
        // so the user can try again.
        EXPECT_EQ(login.iVersuche, 0);
        EXPECT_FALSE(login.bLoginOK);
        EXPECT_TRUE(login.isVisible());
        login.hide();
    }
}

TEST(LoginTexts, CertificateFaultsNameWhatToCheck)
{
    using platform::http::ErrorKind;
    // When several faults come together, their rank decides and not their order in the list: lack
    // of trust before a wrong name, a wrong name before the validity period. In the fourth case
    // the date fault stands first and the name is reported all the same. Without any listed fault
    // the general TLS text is used.
    const struct {
        ErrorKind kind;
        QList<QSslError::SslError> sslErrors;
        const char* part;
        bool namesExtraCa;  // the setting that adds a CA
    } cases[] = {
        {ErrorKind::Tls, {}, "Die verschlüsselte Verbindung (TLS) zum Server h.test kam nicht zustande", true},
        {ErrorKind::Tls,
         {QSslError::SelfSignedCertificate},
         "Dem Zertifikat des Servers h.test wird nicht vertraut",
         true},
        // Trust first: with the name put right it would still fail.
        {ErrorKind::Tls,
         {QSslError::HostNameMismatch, QSslError::UnableToGetLocalIssuerCertificate},
         "wird nicht vertraut",
         true},
        {ErrorKind::Tls,
         {QSslError::CertificateNotYetValid, QSslError::HostNameMismatch},
         "ist nicht für diesen Namen ausgestellt",
         false},
        {ErrorKind::Tls,
         {QSslError::CertificateExpired},
         "abgelaufen oder noch nicht gültig. Bitte Datum und Uhrzeit",
         false},
        {ErrorKind::Network, {}, "Keine Verbindung zum Server h.test", false},
        {ErrorKind::Refused, {}, "Keine Verbindung zum Server h.test", false},
    };
    for (const auto& c : cases) {
        // The result is put together by hand, so every fault can be tested without a connection
        // that produces it.
        platform::http::Result result;
        result.kind = c.kind;
        result.sslErrors = c.sslErrors;
        const QString text = TFmLogin::Verbindungsfehler(result, QStringLiteral("h.test"));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.part))) << text.toStdString();
        // The CA setting is mentioned only where adding a CA could help, not for a wrong name, a
        // date or a missing connection.
        EXPECT_EQ(text.contains(QStringLiteral("TLS/ExtraCaFile")), c.namesExtraCa) << text.toStdString();
    }
}

TEST_F(LoginTest, GoodLoginSetsTenantTechnicianAndSystemValues)
{
    TFmMain main;
    FmMain = &main;
    fillOne(QStringLiteral("Brelinka"), QStringLiteral("brelinka.test"));
    // Two dots in the address, so the API host becomes "apinord.servicing.test", while web link
    // and update link keep the stored form.
    fillOne(QStringLiteral("Nord"), QStringLiteral("nord.servicing.test"));
    QStringList loginValues;
    login.onLoginValues = [&](const QString& user, const QString& webLink) { loginValues << user << webLink; };
    QStringList adressen;
    login.onAdressen = [&](const QString& cloud, const QString& update) { adressen << cloud << update; };
    QStringList kanaele;
    // Works as a question: the update link goes in, and the address returned here must come out
    // again as the second argument of onAdressen.
    login.onUpdateKanal = [&](const QString& link) {
        kanaele << link;
        return QStringLiteral("https://updates.test/nord/");
    };

    login.show();
    // The second entry is chosen on purpose. Entry 0 is preselected, and values taken from it
    // would show up in the checks below.
    login.listeServer()->setCurrentIndex(1);
    attempt(QStringLiteral("Meier"), kRichtig);
    // main is a local object, so the global pointer is cleared before it goes out of scope.
    FmMain = nullptr;

    ASSERT_EQ(peer.requests().size(), 1);
    const HttpsPeer::Request& request = peer.requests().first();
    EXPECT_EQ(request.host, "apinord.servicing.test");
    EXPECT_EQ(request.path, "/api.php");
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("appInfos")), "login");
    const QByteArray sent = request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toLatin1();
    // Proves that the request was signed with the stored key, which the peer does not check.
    EXPECT_TRUE(TFmTokenLib::verifyCompact(sent, kKey));
    // Compared as bytes, which fixes the order of the two claims and the absence of blanks.
    EXPECT_EQ(QByteArray::fromBase64(sent.split('.').value(1), QByteArray::Base64UrlEncoding),
              R"({"user":"Meier","pass":"richtig"})");

    EXPECT_TRUE(login.bLoginOK);
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(token.GET_APILink(), "https://apinord.servicing.test");
    EXPECT_EQ(mandant.strMandantID, "Brelinka");
    EXPECT_EQ(mandant.strAPILink, "https://apinord.servicing.test");
    EXPECT_EQ(mandant.strWebLink, "nord.servicing.test");
    EXPECT_EQ(techniker.strTechnikerName, "Meier");
    EXPECT_EQ(techniker.strCloudUser, "Meier");
    EXPECT_EQ(main.statusText(3), "Nord");
    EXPECT_EQ(loginValues, (QStringList{"Meier", "nord.servicing.test"}));
    // The chosen entry's update link goes to the updater; its channel
    // address and the cloud address to the information dialog.
    EXPECT_EQ(kanaele, (QStringList{"nord.servicing.test"}));
    EXPECT_EQ(adressen, (QStringList{"https://apinord.servicing.test", "https://updates.test/nord/"}));
    EXPECT_EQ(system.strMQTT_Link, "nord.servicing.test");
    EXPECT_EQ(system.strCloudAPI_Link, "https://apinord.servicing.test");
    EXPECT_EQ(system.strUser, "Meier");
    EXPECT_EQ(system.stTechUser, "Meier");
    // The number comes from "tid" in the peer's answer; the chosen entry has no technician number
    // of its own.
    EXPECT_EQ(cloud.strTechnikerNr, "T-77");
    EXPECT_EQ(system.strTechnikerNr, "T-77");
    EXPECT_TRUE(token.boolPushJN);
}

TEST_F(LoginTest, EnterMovesOnPasswordCanBeShownProxyLabelWaitsForItsDialog)
{
    fillOne();
    login.show();
    login.activateWindow();
    // Focus can be observed only in the active window, so the test stops here if it does not
    // become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&login));
    login.editBenutzer()->setFocus();
    QTest::keyClick(login.editBenutzer(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), login.editKennwort());
    // Return and the Enter key of the number pad are different key codes; both have to move on.
    QTest::keyClick(login.editKennwort(), Qt::Key_Enter);
    EXPECT_EQ(QApplication::focusWidget(), login.listeServer());
    login.buttonLogin()->setFocus();
    QTest::keyClick(login.buttonLogin(), Qt::Key_Return);  // moves on, does not log in
    EXPECT_EQ(QApplication::focusWidget(), login.buttonAbbruch());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(login.isVisible());

    EXPECT_EQ(login.editKennwort()->echoMode(), QLineEdit::Password);
    // The same action switches the display on and off again, checked through the echo mode.
    login.kennwortZeigen()->trigger();
    EXPECT_EQ(login.editKennwort()->echoMode(), QLineEdit::Normal);
    login.kennwortZeigen()->trigger();
    EXPECT_EQ(login.editKennwort()->echoMode(), QLineEdit::Password);

    EXPECT_FALSE(login.labelProxy()->isEnabled());
    // The link is still disabled and has no handler, so this click must be lost. The count of 1
    // after the next click confirms that it was not made up for later.
    QTest::mouseClick(login.labelProxy(), Qt::LeftButton);
    int shown = 0;
    login.setProxyEinstellungen([&shown] { ++shown; });
    EXPECT_TRUE(login.labelProxy()->isEnabled());
    QTest::mouseClick(login.labelProxy(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    // The link is a control of its own: reached by the keyboard, pressed with Space.
    login.labelProxy()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(login.labelProxy()->hasFocus());
    // The second way to open it: the count of 2 shows that the key leads to the same handler as
    // the mouse.
    QTest::keyClick(login.labelProxy(), Qt::Key_Space);
    EXPECT_EQ(shown, 2);

    // What a screen reader reads for the reveal button and the link.
    expectAccessibleNames({
        {actionButton(login.kennwortZeigen()), QStringLiteral("Kennwort anzeigen")},
        {login.labelProxy(), QStringLiteral("Proxy Einstellungen")},
    });
    EXPECT_EQ(login.labelProxy()->text(), QStringLiteral("Proxy Einstellungen"));
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Login / Anmeldung"));
    EXPECT_FALSE(login.windowFlags().testFlag(Qt::WindowCloseButtonHint));
}

// Last in this file: a cancelled login requests the end of the whole process.
TEST_F(LoginTest, CancelledEntryGivesAnEmptyListAndAbbruchEndsTheProgram)
{
    // Two windows follow each other: the entry dialog, which is cancelled, and then the login with
    // nothing to choose from.
    ModalScript modal([&](QDialog& dialog) {
        if (&dialog == &detail) {
            detail.buttonAbbrechen()->click();
            return dialog.result();
        }
        dialog.show();
        EXPECT_EQ(login.listeServer()->count(), 0);
        {
            // No server: nothing is sent, the message says so, no attempt counts.
            ScriptedDialogs dialogs;
            dialogs.expect(DialogKind::Fehler, QStringLiteral("Error: Kein Cloud-Server gewählt"));
            login.editBenutzer()->setText(QStringLiteral("meier"));
            login.editKennwort()->setText(kRichtig);
            // attempt() cannot be used here, because it expects a running timer. Without a server
            // the click itself shows the message and starts nothing.
            login.buttonLogin()->click();
            EXPECT_TRUE(dialogs.allAnswered());
            EXPECT_FALSE(login.Timer1->isActive());
        }
        EXPECT_EQ(login.iVersuche, 0);
        EXPECT_TRUE(login.isVisible());
        login.buttonAbbruch()->click();
        EXPECT_FALSE(login.isVisible());
        return dialog.result();
    });

    // The flag must still be clear at this point, or the last check would prove nothing.
    ASSERT_FALSE(platform::programEnding());
    CheckCLoudSetting();

    EXPECT_TRUE(detail.bAbbruch);
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_FALSE(login.bLoginOK);
    QSqlQuery q(app.db());
    ASSERT_TRUE(q.exec(QStringLiteral("Select count(*) from CloudServer")) && q.next());
    // Cancelling the entry dialog leaves the table empty, so the next start would ask for a server
    // again.
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_TRUE(platform::programEnding());
}

}  // namespace

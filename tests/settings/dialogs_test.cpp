/*
 * Drives the settings dialogs through their edits and buttons and checks what reaches the
 * database, the report file, the public fields and the message boxes. The FTP account is kept in a
 * table row and the report header in a JSON file, while the technician ID, information and notice
 * windows are checked on their own state. Fixtures supply fresh storage for each test, and showing
 * a dialog again stands for its next use. A ScriptedDialogs object has to exist, with its expected
 * message, before the click that raises the message. UrlSink has Q_OBJECT in a .cpp file, which is
 * why the moc output is included at the end.
 */
#include "settings/bmasetting.h"
#include "settings/info.h"
#include "cloud/httpsupdate.h"
#include "settings/reportsetting.h"
#include "settings/systemmeldung.h"
#include "settings/techiddialog.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "platform/basefolder.h"
#include "platform/secrets.h"
#include "support/appdatabase.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using platform::DialogButton;
using platform::DialogKind;

namespace {

// ---- FTP account --------------------------------------------------------------

class FtpAccountTest : public ::testing::Test {
protected:
    // Reads the table by SQL and not through the dialog, so the tests see what is really stored,
    // such as the protected password. Sorting by SatzID keeps stored[0] the same row. A failed
    // query is only recorded with EXPECT_TRUE, because ASSERT_ macros need a function returning
    // void.
    QList<QSqlRecord> rows()
    {
        QList<QSqlRecord> result;
        QSqlQuery q(app.db());
        EXPECT_TRUE(q.exec(QStringLiteral("Select * from Anlagen_BMA_Setting order by SatzID")));
        while (q.next())
            result << q.record();
        return result;
    }

    // A fresh dialog over the same database file, as after a program restart.
    std::unique_ptr<TFmBMA_Setting> restart()
    {
        // Reopening the connection makes the new dialog depend on what reached the database file.
        // In "dialog = restart()" the new dialog is built and shown before the old one is
        // destroyed.
        app.sql.Disconnect();
        app.sql.Connect();
        auto dialog = std::make_unique<TFmBMA_Setting>();
        dialog->show();
        return dialog;
    }

    static void type(TFmBMA_Setting& d, const QString& server, const QString& user, const QString& pass)
    {
        d.edFtpServer->setText(server);
        d.edBenutzer->setText(user);
        d.edKennwort->setText(pass);
    }

    static QStringList shown(const TFmBMA_Setting& d)
    {
        return {d.edFtpServer->text(), d.edBenutzer->text(), d.edKennwort->text()};
    }

    // GoogleTest builds a new fixture for each test, so no account carries over from one test to
    // the next.
    AppDatabase app;
};

TEST_F(FtpAccountTest, AccountSurvivesRestartsPasswordProtectedAndKeyKept)
{
    auto dialog = restart();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("BMA Anlagen Einstellungen"));
    EXPECT_EQ(shown(*dialog), (QStringList{"", "", ""}));
    // The ß takes the password beyond ASCII, so the way through protection, database and back also
    // covers its encoding.
    type(*dialog, QStringLiteral("ftp.anlage.test"), QStringLiteral("wartung"), QStringLiteral("Geheim-ß1"));
    dialog->btnAnwenden->click();
    EXPECT_FALSE(dialog->isVisible());

    QList<QSqlRecord> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // Kept for the second save below: one row with the same DSN then proves that the row was
    // updated and not replaced by a new one.
    const QString dsn = stored[0].value(QStringLiteral("DSN")).toString();
    EXPECT_FALSE(dsn.isEmpty());
    EXPECT_EQ(stored[0].value(QStringLiteral("ftpServer")).toString(), "ftp.anlage.test");
    EXPECT_EQ(stored[0].value(QStringLiteral("Benutzer")).toString(), "wartung");
    const QString kennword = stored[0].value(QStringLiteral("Kennword")).toString();
    // Three separate checks: the value is marked as protected, it holds no readable part of the
    // password, and it can be turned back into the full text.
    EXPECT_TRUE(platform::isProtected(kennword));
    EXPECT_FALSE(kennword.contains(QStringLiteral("Geheim")));
    EXPECT_EQ(platform::revealSecret(kennword), QStringLiteral("Geheim-ß1"));

    dialog = restart();
    EXPECT_EQ(shown(*dialog), (QStringList{"ftp.anlage.test", "wartung", "Geheim-ß1"}));
    EXPECT_EQ(dialog->edKennwort->echoMode(), QLineEdit::Password);
    // An empty password is a real change. It replaces "Geheim-ß1" and does not mean that the old
    // one is kept.
    type(*dialog, QStringLiteral("ftp2.anlage.test"), QStringLiteral("service"), QString());
    dialog->btnAnwenden->click();

    dialog = restart();
    EXPECT_EQ(shown(*dialog), (QStringList{"ftp2.anlage.test", "service", ""}));
    stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value(QStringLiteral("DSN")).toString(), dsn);

    // "Abbrechen" stores nothing.
    type(*dialog, QStringLiteral("verworfen"), QStringLiteral("x"), QStringLiteral("y"));
    dialog->btnAbbrechen->click();
    EXPECT_FALSE(dialog->isVisible());
    dialog = restart();
    EXPECT_EQ(shown(*dialog), (QStringList{"ftp2.anlage.test", "service", ""}));
}

TEST_F(FtpAccountTest, PasswordIsVisibleOnlyWhileTheButtonIsHeld)
{
    auto dialog = restart();
    dialog->edKennwort->setText(QStringLiteral("geheim"));
    QToolButton* zeigen = dialog->btnKennwortZeigen;
    EXPECT_EQ(dialog->edKennwort->echoMode(), QLineEdit::Password);
    // displayText() is what the edit paints, so it holds mask characters in Password mode while
    // text() still returns "geheim".
    EXPECT_NE(dialog->edKennwort->displayText(), QStringLiteral("geheim"));

    QTest::mousePress(zeigen, Qt::LeftButton);
    EXPECT_EQ(dialog->edKennwort->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->edKennwort->displayText(), QStringLiteral("geheim"));
    QTest::mouseRelease(zeigen, Qt::LeftButton);
    EXPECT_EQ(dialog->edKennwort->echoMode(), QLineEdit::Password);

    // Held while the dialog closes: masked again when it is shown next.
    QTest::mousePress(zeigen, Qt::LeftButton);
    // The button is still pressed at this point and no release event is sent, so the masking has
    // to come back without one.
    dialog->btnAbbrechen->click();
    dialog->show();
    EXPECT_EQ(dialog->edKennwort->echoMode(), QLineEdit::Password);
}

TEST_F(FtpAccountTest, OlderClearTextPasswordIsReadAndStoredProtectedUnderTheOldKey)
{
    {
        // The surrounding block destroys the query before restart() closes the connection it uses.
        QSqlQuery q(app.db());
        ASSERT_TRUE(q.exec(QStringLiteral("Insert into Anlagen_BMA_Setting (DSN, ftpServer, Benutzer, Kennword, "
                                          "ApiLink) values ('{ALT}', 'ftp.alt', 'alt', 'klartext', 'api.alt')")));
    }
    auto dialog = restart();
    EXPECT_EQ(shown(*dialog), (QStringList{"ftp.alt", "alt", "klartext"}));
    // Saving without an edit is enough to convert the row: "klartext" is read as it stands and
    // written back protected.
    dialog->btnAnwenden->click();

    const QList<QSqlRecord> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // DSN and ApiLink keep their values, so saving updates the existing row and leaves a column
    // alone that this test does not edit through the dialog.
    EXPECT_EQ(stored[0].value(QStringLiteral("DSN")).toString(), "{ALT}");
    EXPECT_EQ(stored[0].value(QStringLiteral("ApiLink")).toString(), "api.alt");
    const QString kennword = stored[0].value(QStringLiteral("Kennword")).toString();
    EXPECT_TRUE(platform::isProtected(kennword));
    EXPECT_EQ(platform::revealSecret(kennword), "klartext");
}

// The first save creates both the key file and a row to compare with. The second one must fail as
// a whole: the server name stays "ftp.eins" too, not just the password.
TEST_F(FtpAccountTest, PasswordThatCannotBeProtectedIsNotStored)
{
    auto dialog = restart();
    type(*dialog, QStringLiteral("ftp.eins"), QStringLiteral("eins"), QStringLiteral("erstes"));
    dialog->btnAnwenden->click();

    // The key file is unusable: nothing may land in clear text or replace the old value.
    ASSERT_TRUE(QFile::remove(app.base.filePath(QStringLiteral("brelinka.key"))));
    // A folder under the key file's name cannot be opened as a file, so the key can be neither
    // read nor written anew.
    ASSERT_TRUE(QDir(app.base.path()).mkdir(QStringLiteral("brelinka.key")));
    dialog = restart();
    type(*dialog, QStringLiteral("ftp.zwei"), QStringLiteral("zwei"), QStringLiteral("zweites"));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Das Kennwort konnte nicht geschützt werden"));
        dialog->btnAnwenden->click();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // The dialog stays open after the error, so the entries are not lost.
    EXPECT_TRUE(dialog->isVisible());
    const QList<QSqlRecord> stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value(QStringLiteral("ftpServer")).toString(), "ftp.eins");
    EXPECT_FALSE(stored[0].value(QStringLiteral("Kennword")).toString().contains(QStringLiteral("zweites")));
}

// ---- report header ------------------------------------------------------------

const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A file that cannot be opened gives an empty array, the same as an empty file. Tests that care
// about the difference ask QFile::exists().
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT_ macros need it. A failure leaves only this function; the
// calling test goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

TEST(ReportHeaderJson, WritesMembersInOrderWithEscapes)
{
    const struct {
        const char* name;
        QString text;
        QByteArray written;
    } cases[] = {
        {"plain", QStringLiteral("Haus A/2"), "Haus A/2"},
        {"umlaut", QStringLiteral("Müller"), "M\\u00FCller"},
        {"quote and backslash", QStringLiteral("\"A\" \\ B"), "\\\"A\\\" \\\\ B"},
        {"control characters", QStringLiteral("a\tb\nc") + QChar(1), "a\\u0009b\\u000Ac\\u0001"},
        {"127 stays, 128 escaped", QString(QChar(127)) + QChar(128), "\x7F\\u0080"},
        {"beyond the BMP", QString::fromUtf8("\xF0\x9F\x94\xA5"), "\\uD83D\\uDD25"},
        {"euro sign", QString::fromUtf8("\xE2\x82\xAC"), "\\u20AC"},
        {"leading zero-width no-break space", QChar(0xFEFF) + QStringLiteral("Haus"), "\\uFEFFHaus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = TFrmReportSetting::schreibeJson({c.text, QStringLiteral("F"), QString()});
        // The comparison covers every byte: the BOM in front, the order projekt, firma, techniker,
        // no white space, and an empty text written as "" rather than left out.
        EXPECT_EQ(json, kBom + "{\"projekt\":\"" + c.written + "\",\"firma\":\"F\",\"techniker\":\"\"}");
        // Reading has to undo each escape. A text that itself begins with U+FEFF keeps it, because
        // only the raw BOM at the start of the file is dropped.
        EXPECT_EQ(TFrmReportSetting::leseJson(json), (ReportKopf{c.text, QStringLiteral("F"), QString()}));
    }
}

TEST(ReportHeaderJson, ReadsWhatIsAnObjectAndEmptiesTheRest)
{
    // Reading is lenient member by member but strict about the document. With firma 12 and
    // techniker null, projekt "P" is still read and the other two are empty. A root that is no
    // object, broken JSON or a byte such as 0xFF that UTF-8 does not allow empties all three.
    const struct {
        const char* name;
        QByteArray content;
        ReportKopf expected;
    } cases[] = {
        {"without BOM, other order, white space",
         "{ \"techniker\" : \"T\",\n \"firma\":\"F\", \"projekt\":\"P\" }",
         {"P", "F", "T"}},
        {"raw UTF-8",
         kBom
             + "{\"projekt\":\"K\xC3\xBC"
               "che\"}",
         {QStringLiteral("Küche"), "", ""}},
        {"missing and non-text members", "{\"projekt\":\"P\",\"firma\":12,\"techniker\":null}", {"P", "", ""}},
        {"an array", "[\"P\",\"F\",\"T\"]", {}},
        {"a text", "\"P\"", {}},
        {"broken", kBom + "{\"projekt\":\"P\"", {}},
        {"empty", "", {}},
        {"only a BOM", kBom, {}},
        {"invalid UTF-8", "{\"projekt\":\"\xFF\"}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TFrmReportSetting::leseJson(c.content), c.expected);
    }
}

class ReportHeaderTest : public ::testing::Test {
protected:
    QString file() const { return base.filePath(QStringLiteral("Report_Setting.json")); }
    QStringList edits() const { return {dialog.edProjekt->text(), dialog.edFirma->text(), dialog.edTechniker->text()}; }
    QStringList fields() const { return {felder.sReportProjekt, felder.sReportFirma, felder.sReportTechniker}; }
    // The dialog fills a ReportFelder it does not own, so the pointer is set before the first
    // show().
    void SetUp() override { dialog.felder = &felder; }

    // Members are built in this order and destroyed in reverse, so the base folder and felder
    // outlive the dialog that uses them.
    TempBase base;
    ReportFelder felder;  // their owner in the program: the nurse-call state window
    TFrmReportSetting dialog;
};

TEST_F(ReportHeaderTest, FileRoundTripsByteForByte)
{
    // These bytes are already in the form the writer produces, with BOM, upper-case hex digits and
    // no white space. Loading and saving without an edit must therefore give the same file.
    const QByteArray original = kBom
        + "{\"projekt\":\"Klinik \\u00D6stra\\u00DFe \\\"Nord\\\"\",\"firma\":\"A\\u0009B \\\\ C\","
          "\"techniker\":\"J\\u00FCrgen \\uD83D\\uDD25\"}";
    writeFile(file(), original);
    EXPECT_EQ(TFrmReportSetting::dateiName(), file());

    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Report Einstellungen"));
    const QStringList expected{QStringLiteral("Klinik Östraße \"Nord\""), QStringLiteral("A\tB \\ C"),
                               QStringLiteral("Jürgen ") + QString::fromUtf8("\xF0\x9F\x94\xA5")};
    // The fields are filled as soon as the dialog is shown, before any button is clicked.
    EXPECT_EQ(fields(), expected);
    EXPECT_EQ(edits(), expected);
    dialog.btnUebernehmen->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(readFile(file()), original);
}

TEST_F(ReportHeaderTest, EditsAreStoredInTheBaseFolderWhateverTheWorkingFolder)
{
    QTemporaryDir elsewhere;
    // The working folder belongs to the whole process. It is put back below before the temporary
    // folder is deleted and other tests run.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));

    dialog.show();
    EXPECT_EQ(edits(), (QStringList{"", "", ""}));
    dialog.edProjekt->setText(QStringLiteral("Seniorenheim"));
    dialog.edFirma->setText(QStringLiteral("Wartung & Söhne"));
    dialog.edTechniker->setText(QStringLiteral("Meier"));
    dialog.btnUebernehmen->click();
    EXPECT_EQ(fields(), (QStringList{"Seniorenheim", "Wartung & Söhne", "Meier"}));
    EXPECT_FALSE(QFile::exists(QDir(elsewhere.path()).filePath(QStringLiteral("Report_Setting.json"))));
    EXPECT_EQ(readFile(file()),
              kBom + "{\"projekt\":\"Seniorenheim\",\"firma\":\"Wartung & S\\u00F6hne\",\"techniker\":\"Meier\"}");
    ASSERT_TRUE(QDir::setCurrent(previous));

    // "Abbrechen" leaves the file; a new dialog (next start) shows what was stored.
    TFrmReportSetting next;
    // Neither new dialog is given a felder target, so what their edits show can only come from the
    // file.
    next.show();
    next.edProjekt->setText(QStringLiteral("verworfen"));
    next.btnAbbrechen->click();
    TFrmReportSetting third;
    third.show();
    EXPECT_EQ(third.edProjekt->text(), QStringLiteral("Seniorenheim"));
    EXPECT_EQ(third.edFirma->text(), QStringLiteral("Wartung & Söhne"));
}

TEST_F(ReportHeaderTest, FileThatIsNoObjectOrMissingEmptiesTheFields)
{
    // Three cases: valid JSON that is no object, text that is no JSON, and, as the empty optional,
    // no file.
    for (const std::optional<QByteArray>& content :
         {std::optional<QByteArray>(kBom + "[1,2]"), std::optional<QByteArray>("kein json"),
          std::optional<QByteArray>()}) {
        SCOPED_TRACE(content ? content->constData() : "no file");
        QFile::remove(file());
        if (content)
            writeFile(file(), *content);
        // The fields and the edit start with old text, so the test can tell emptying from leaving
        // untouched. It also shows that loading happens at each show() and not just the first.
        felder.sReportProjekt = QStringLiteral("alt");
        felder.sReportFirma = QStringLiteral("alt");
        felder.sReportTechniker = QStringLiteral("alt");
        dialog.edProjekt->setText(QStringLiteral("alt"));
        dialog.show();
        EXPECT_EQ(fields(), (QStringList{"", "", ""}));
        EXPECT_EQ(edits(), (QStringList{"", "", ""}));
        dialog.btnAbbrechen->click();
        // Showing and cancelling neither creates a missing file nor removes an unreadable one.
        EXPECT_EQ(content.has_value(), QFile::exists(file()));
    }
}

TEST_F(ReportHeaderTest, FileThatCannotBeWrittenIsReportedAndTheDialogStays)
{
    // A folder under the file's name makes opening it for writing fail.
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("Report_Setting.json")));
    dialog.show();
    dialog.edProjekt->setText(QStringLiteral("P"));
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Fehler, QStringLiteral("konnte nicht geschrieben werden"));
    dialog.btnUebernehmen->click();
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_TRUE(dialog.isVisible());
}

// ---- technician id ------------------------------------------------------------

TEST(TechIdDialog, ApplyAndCancelPaths)
{
    const QString kLeer = QStringLiteral("Sie müssen eine Technik ID eingeben ansonsten sind keine Wartungen möglich.");
    const QString kFrage = QStringLiteral(
        "Sie müssen eine Technik ID eingeben ansonsten sind keine Wartungen möglich, wollen sie wirklich abbrechen?");
    // An empty "dialog" in a case means that no message may appear; "answer" then has no effect.
    enum class Knopf { Anwenden, Abbrechen, Escape };
    const struct {
        const char* name;
        const char* id;
        Knopf knopf;
        std::optional<DialogKind> dialog;
        DialogButton answer;
        bool stillOpen;
        // bAbbruch is true from each showing on and turns false only when an ID is applied, so a
        // refused apply and an answer of Nein both leave it true. Cancelling with "T-17" entered
        // closes without a question and drops the ID.
        bool abbruch;
        const char* techId;
    } cases[] = {
        {"apply with an id", "T-17", Knopf::Anwenden, {}, DialogButton::Ok, false, false, "T-17"},
        {"apply without an id", "", Knopf::Anwenden, DialogKind::Informationen, DialogButton::Ok, true, true, ""},
        {"cancel with an id", "T-17", Knopf::Abbrechen, {}, DialogButton::Ok, false, true, ""},
        {"cancel without an id, Ja", "", Knopf::Abbrechen, DialogKind::Bestaetigen, DialogButton::Ja, false, true, ""},
        {"cancel without an id, Nein", "", Knopf::Abbrechen, DialogKind::Bestaetigen, DialogButton::Nein, true, true,
         ""},
        {"Escape without an id, Nein", "", Knopf::Escape, DialogKind::Bestaetigen, DialogButton::Nein, true, true, ""},
    };
    TFmTechIDDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Geben sie Ihre Techniker ID ein"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Values of an earlier showing are gone when it is shown again.
        dialog.sTechID = QStringLiteral("alt");
        dialog.bAbbruch = false;
        dialog.edTechID->setText(QStringLiteral("alt"));
        dialog.show();
        EXPECT_TRUE(dialog.sTechID.isEmpty());
        EXPECT_TRUE(dialog.bAbbruch);
        EXPECT_TRUE(dialog.edTechID->text().isEmpty());

        dialog.edTechID->setText(QString::fromLatin1(c.id));
        ScriptedDialogs dialogs;
        // The kind of message decides the wording: a question when leaving without an ID, a plain
        // notice when applying without one.
        if (c.dialog)
            dialogs.expect(*c.dialog, *c.dialog == DialogKind::Bestaetigen ? kFrage : kLeer, c.answer);
        switch (c.knopf) {
        case Knopf::Anwenden: dialog.btnAnwenden->click(); break;
        case Knopf::Abbrechen: dialog.btnAbbrechen->click(); break;
        // QDialog closes on Escape by default. Here the key has to lead to the same question as
        // "Abbrechen", and Nein keeps the dialog open.
        case Knopf::Escape: QTest::keyClick(&dialog, Qt::Key_Escape); break;
        }
        EXPECT_TRUE(dialogs.allAnswered());
        if (c.dialog) {
            // Compares the full wording, whereas other tests give expect() only part of a message.
            EXPECT_EQ(dialogs.shown().value(0).text, *c.dialog == DialogKind::Bestaetigen ? kFrage : kLeer);
        }
        EXPECT_EQ(dialog.isVisible(), c.stillOpen);
        EXPECT_EQ(dialog.bAbbruch, c.abbruch);
        EXPECT_EQ(dialog.sTechID, QString::fromLatin1(c.techId));
        // show() does nothing on a visible window, so each case has to hide the dialog for the
        // next show() to reset its values.
        dialog.hide();
    }
}

// ---- information dialog -------------------------------------------------------

TEST(InfoVersionRule, OfferedVersionIsNewerByMajorThenMinor)
{
    // Versions are compared as two whole numbers and not as decimals: "3.4" gives 3 and 4, which
    // is older than 3 and 30. The minor number counts only when the major ones are equal, so 4.0
    // is newer than 3.30. White space around the text is ignored, and a part that is no whole
    // number counts as 0.
    const struct {
        const char* lokal;
        const char* angeboten;
        bool neuer;
    } cases[] = {
        {"3.30", "3.31", true},    {"3.30", "3.4", false},  // minor 4 is below 30
        {"3.30", "3.30", false},   {"3.30", "4.0", true},
        {"3.30", "2.99", false},   {"3.30", "0.99", false},  // major 0 never
        {"3.30", "4", false},  // no point: major 0
        {"3.30", "", false},       {"3.30", "vier.1", false},
        {"3.30", " 3.31\r", true}, {"kein", "1.0", true},  // own version no number: major 0
        {"3.30", "3.3a", false},  // minor no whole number: 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lokal) + " / " + c.angeboten);
        EXPECT_EQ(TFrmHttpsUpdate::CheckOnlineVersion(QString::fromLatin1(c.lokal), QString::fromLatin1(c.angeboten)),
                  c.neuer);
    }
    // A text without a point counts as the minor number alone, so "4" gives major 0 and minor 4
    // and is not offered as newer than 3.30.
    EXPECT_EQ(TFrmHttpsUpdate::hauptVersion(QStringLiteral("3.30")), 3);
    EXPECT_EQ(TFrmHttpsUpdate::nebenVersion(QStringLiteral("3.30")), 30);
    EXPECT_EQ(TFrmHttpsUpdate::hauptVersion(QStringLiteral("4")), 0);
    EXPECT_EQ(TFrmHttpsUpdate::nebenVersion(QStringLiteral("4")), 4);
}

// Receives what the dialog hands to the browser.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler() finds this method by its name "open", so it has to stay a slot of that name
    // taking a QUrl.
    void open(const QUrl& url) { opened << url; }
};

class InfoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global pointers refer to members of this fixture, and TearDown() clears them before
        // those members are destroyed. The info dialog is already built when this runs, so it has
        // to read the module values later, when it is shown.
        FmSystemLib = &system;
        FmTechnikerLib = &techniker;
        system.strAppVersion = QStringLiteral("3.30");
    }
    void TearDown() override
    {
        FmTechnikerLib = nullptr;
        FmSystemLib = nullptr;
    }

    TempBase base;
    TFmSystemLib system;
    TFmTechnikerLib techniker;
    TFmInfo info;
};

TEST_F(InfoTest, LabelsShowTheModulesAndTheLoginAddressesAsPlainText)
{
    // By default a QLabel renders text that looks like markup. text() returns the raw string
    // either way, so the check of textFormat() below is the one that proves the tags are shown as
    // typed.
    techniker.strTechnikerNr = QStringLiteral("<b>T-42</b>");
    system.bUseApp_JN = true;
    system.itEMA_1_JN = 1;
    info.SetzeAdressen(QStringLiteral("https://apinord.servicing.test"), QStringLiteral("<i>kanal</i>"));
    info.show();
    EXPECT_EQ(info.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(info.lbTechnikerID->text(), "<b>T-42</b>");
    EXPECT_EQ(info.lbAppVersion->text(), "3.30");
    EXPECT_EQ(info.lbCloudServer->text(), "https://apinord.servicing.test");
    EXPECT_EQ(info.lbUpdateServer->text(), "<i>kanal</i>");
    EXPECT_EQ(info.lbAppNutzung->text(), "aktiviert");
    EXPECT_EQ(info.lbEmaNutzung->text(), "aktiviert");
    for (const QLabel* label : {info.lbTechnikerID, info.lbAppVersion, info.lbCloudServer, info.lbUpdateServer,
                                info.lbAppNutzung, info.lbEmaNutzung})
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    info.hide();
    system.bUseApp_JN = false;
    // The EMA setting is a number and not a flag: 1 means activated, while 2 means not activated
    // although it is not zero.
    system.itEMA_1_JN = 2;
    techniker.strTechnikerNr = QStringLiteral("T-43");
    info.show();
    EXPECT_EQ(info.lbTechnikerID->text(), "T-43");
    EXPECT_EQ(info.lbAppNutzung->text(), "nicht aktiviert");
    EXPECT_EQ(info.lbEmaNutzung->text(), "nicht aktiviert");
    // The addresses stay until the next login sets them.
    EXPECT_EQ(info.lbCloudServer->text(), "https://apinord.servicing.test");
    info.btnZurueck->click();
    EXPECT_FALSE(info.isVisible());
}

TEST_F(InfoTest, UpdateCheckAsksOnlyForANewerVersionAndUpdatesOnYes)
{
    const QString kAktuell = QStringLiteral("Auf ihren PC ist die aktuelle Version installiert.");
    {
        // No updater: nothing newer is known.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, kAktuell);
        info.btnUpdates->click();
        EXPECT_TRUE(dialogs.allAnswered());
    }

    QString angeboten;
    QStringList gefragt;
    bool antwort = false;
    int updates = 0;
    // The callbacks capture locals of this test by reference, so the loop can change the offer and
    // the answer without installing them again. They must not be called after the test body ends.
    info.updater.angeboteneVersion = [&] { return angeboten; };
    info.updater.frage = [&](const QString& lokal, const QString& neu) {
        gefragt << lokal << neu;
        return antwort;
    };
    info.updater.starteUpdate = [&] { ++updates; };
    // The first two cases have the answer set to yes but expect no question, which shows that an
    // update is not started without asking. An empty offer is treated like an older version.
    const struct {
        const char* angeboten;
        bool antwort;
        bool frage;
        int updates;
    } cases[] = {
        {"3.4", true, false, 0},
        {"", true, false, 0},
        {"3.31", false, true, 0},
        {"3.31", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angeboten);
        angeboten = QString::fromLatin1(c.angeboten);
        antwort = c.antwort;
        gefragt.clear();
        updates = 0;
        ScriptedDialogs dialogs;
        // Exactly one of the two happens: the notice that the version is current, or the question.
        if (!c.frage)
            dialogs.expect(DialogKind::Informationen, kAktuell);
        info.btnUpdates->click();
        EXPECT_TRUE(dialogs.allAnswered());
        // The question receives the installed version first and the offered one second.
        EXPECT_EQ(gefragt, c.frage ? (QStringList{"3.30", angeboten}) : QStringList());
        EXPECT_EQ(updates, c.updates);
    }

    // The updater's own version is compared when it gives one.
    info.updater.lokaleVersion = [] { return QStringLiteral("3.31"); };
    // With 3.31 on both sides nothing is newer. Against the 3.30 in strAppVersion the same offer
    // led to the question above.
    angeboten = QStringLiteral("3.31");
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, kAktuell);
    info.btnUpdates->click();
    EXPECT_TRUE(dialogs.allAnswered());
}

TEST_F(InfoTest, HostDownloadOpensOnlyAnHttpAddressFromTheSettings)
{
    UrlSink sink;
    // Sends addresses of these schemes to the sink, so no browser opens and a file address passed
    // on by mistake would be recorded.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
    const QString key = QString::fromLatin1(OperatorSettings::kSupportHostDownload);
    const struct {
        const char* setting;
        bool enabled;
    } cases[] = {
        {"", false},
        {"file:///usr/bin/xterm", false},
        {"ftp://support.test/host.exe", false},
        {"support.test/host.exe", false},
        {"https://support.test/TeamViewer_Host.exe", true},
        {"http://support.test/host.exe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The setting is stored before show(), as the dialog decides there whether the button is
        // enabled.
        OperatorSettings::setValue(key, QString::fromLatin1(c.setting));
        sink.opened.clear();
        info.show();
        EXPECT_EQ(info.btnTeamviewer->isEnabled(), c.enabled);
        // Called directly even when the button is disabled, so the method has to check the address
        // itself and not rely on the button.
        info.TeamviewerHostLaden();
        EXPECT_EQ(sink.opened, c.enabled ? QList<QUrl>{QUrl(QString::fromLatin1(c.setting))} : QList<QUrl>());
        info.hide();
    }
    // The handlers apply to the whole process and point to a local object, so they are removed
    // before the sink is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

// ---- notice window ------------------------------------------------------------

TEST(NoticeWindow, RedFramelessWithTextsAndARunningClock)
{
    TFrmSystemMeldung meldung;
    EXPECT_EQ(meldung.windowTitle(), QStringLiteral("Systemmeldung"));
    EXPECT_TRUE(meldung.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(meldung.autoFillBackground());
    EXPECT_EQ(meldung.palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(meldung.lbZeile1->text(), QStringLiteral("Keine Verbindung zur"));
    EXPECT_EQ(meldung.lbZeile2->text(), QStringLiteral("EMA Anlage"));
    EXPECT_EQ(meldung.Timer1->interval(), 1000);
    // The timer runs only while the window is shown: not yet after construction, from show() on,
    // and no longer after close().
    EXPECT_FALSE(meldung.Timer1->isActive());

    meldung.show();
    EXPECT_TRUE(meldung.Timer1->isActive());
    // The label is emptied and the timer's method called by hand, so the time checked below comes
    // from this call and the test need not wait a second.
    meldung.lbUhrzeit->clear();
    meldung.Timer1Timer();
    const QTime shown = QTime::fromString(meldung.lbUhrzeit->text(), QStringLiteral("HH:mm:ss"));
    ASSERT_TRUE(shown.isValid()) << meldung.lbUhrzeit->text().toStdString();
    // The clock may move on between the call and the check, so a small difference is allowed:
    // 12:00:00 shown at 12:00:01 differs by 1 and passes.
    EXPECT_LE(qAbs(shown.secsTo(QTime::currentTime())), 2);
    meldung.close();
    EXPECT_FALSE(meldung.Timer1->isActive());
}

}  // namespace

#include "dialogs_test.moc"

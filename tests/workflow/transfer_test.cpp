/*
 * Runs the file transfers of a maintenance against local FTP and HTTPS peers and checks both ends:
 * what the peer received and what stays in the outbox folder. A chosen panel file is copied into
 * the outbox under a built name, then a window sends the outbox over FTP, or a dialog sends the
 * file to the cloud and leaves a renamed copy for the next FTP run. Scripted dialogs and modal
 * scripts answer the windows, so they must exist before the call that opens one. The fixture sets
 * global library pointers and process-wide network settings and resets them afterwards.
 */
#include "workflow/dateiupload.h"
#include "workflow/ftpdokumente.h"
#include "workflow/transfer.h"

#include "app/dbvalues.h"
#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "peers/ftppeer.h"
#include "peers/httpspeer.h"
#include "platform/basefolder.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "support/appdatabase.h"
#include "support/modalscript.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <gtest/gtest.h>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using platform::DialogKind;
using Response = HttpsPeer::Response;

const QString kHost = QStringLiteral("api.tenant.brelinka.test");
// The explicit length is needed because of the NUL byte: built from a plain C string, the array
// would end right after the line break. CR LF, NUL and bytes above 127 show up a transfer in text
// mode or a detour through a string.
const QByteArray kPanelDaten("Zentrale\r\n\x00\x01\xff\xfe Ende\n", 19);

// Hidden and system files are listed too, so a leftover temporary file would also break the checks
// for an empty outbox. A folder that doesn't exist gives an empty list.
QStringList dateienIn(const QString& ordner)
{
    return QDir(ordner).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A file that can't be opened reads as empty, so comparing with non-empty content also proves that
// the file exists.
QByteArray inhalt(const QString& pfad)
{
    QFile file(pfad);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion leaves only this helper, not the test that called it. The file is flushed and
// closed when it goes out of scope, so callers can read it at once.
void schreibe(const QString& pfad, const QByteArray& daten)
{
    QFile file(pfad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(daten);
}

// An invalid QVariant stands for a setting that is not set.
void erlaubeOhneTls(const QVariant& wert)
{
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kFtpAllowPlain), wert);
}

// The FTP client's warning lines about transfers without TLS, collected while it lives.
class OhneTlsWarnungen {
public:
    // Starts with an empty list, because the lines are static and would otherwise still hold those
    // of an earlier collector.
    OhneTlsWarnungen()
    {
        zeilen().clear();
        m_vorher = qInstallMessageHandler(&sammle);
    }
    // Puts back the handler found at construction. A copy would do so a second time, hence the
    // deleted copy operations.
    ~OhneTlsWarnungen() { qInstallMessageHandler(m_vorher); }
    OhneTlsWarnungen(const OhneTlsWarnungen&) = delete;
    OhneTlsWarnungen& operator=(const OhneTlsWarnungen&) = delete;

    QStringList liste() const { return zeilen(); }
    void leeren() { zeilen().clear(); }

private:
    // The lines live in a static because Qt takes a plain function as message handler, with no
    // pointer to an object.
    static QStringList& zeilen()
    {
        static QStringList z;
        return z;
    }
    // Keeps a line only if both its category and its beginning match. Other messages are dropped
    // while the collector lives, since they are not passed on to the previous handler.
    static void sammle(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (qstrcmp(context.category, "brelinka.ftp") == 0 && text.startsWith(QLatin1String("FTP ohne TLS")))
            zeilen() << text;
    }
    QtMessageHandler m_vorher = nullptr;
};

// The commands a server received after `von` characters of its log.
bool hatAnmeldung(const FtpPeer& peer, qsizetype von)
{
    // The quote before USER belongs to the pattern: the server logs commands in quotes, so the
    // word inside some other text doesn't count as a login.
    return peer.log().mid(von).contains(QLatin1String("\"USER "));
}

// Leaves exactly one account row, so a test can call it again to switch the server or the
// password. The password goes in protected, not as plain text, and the logins that follow depend
// on the reader undoing that.
void setzeKontoIn(AppDatabase& db, const FtpKonto& konto)
{
    QSqlQuery(db.db()).exec(QStringLiteral("Delete from Anlagen_BMA_Setting"));
    QSqlQuery insert(db.db());
    insert.prepare(QStringLiteral(
        "Insert into Anlagen_BMA_Setting (DSN, ftpServer, Benutzer, Kennword) values ('k', :s, :b, :k)"));
    insert.bindValue(QStringLiteral(":s"), konto.ftpServer);
    insert.bindValue(QStringLiteral(":b"), konto.Benutzer);
    insert.bindValue(QStringLiteral(":k"), platform::protectSecret(konto.Kennword));
    ASSERT_TRUE(insert.exec());
}

// The members are destroyed in reverse order, so the database, declared first, outlives the peers
// and the library objects. The global pointers refer to members, which is why TearDown clears them
// before the members go.
class TransferTest : public ::testing::Test {
public:
    // Without a usable FTP server the test is skipped. GoogleTest still calls TearDown after a
    // skip or a failed assertion here, so TearDown has to cope with a fixture that is only partly
    // set up.
    void SetUp() override
    {
        const QString grund = FtpPeer::unavailableReason();
        if (!grund.isEmpty())
            GTEST_SKIP() << grund.toStdString();
        ASSERT_TRUE(ftp.start()) << ftp.error().toStdString();
        ASSERT_TRUE(https.isListening());
        // The FTP peer's and the HTTPS peer's certificates come from the same test CA.
        ASSERT_TRUE(routeRequestsTo(https));

        FmSystemLib = &system;
        FmTechnikerLib = &techniker;
        FmMandantlib = &mandant;
        FmCloudAPI = &api;
        // The blanks are deliberate test data: the file names expected further down contain 815
        // without them, so the number has to be trimmed on its way into a name.
        techniker.strTechnikerNr = QStringLiteral(" 815 ");
        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        api.SetzeParameter();
        api.strTechnikerNr = QStringLiteral("815");
        api.receivers.fileAnswer = &TFmDatei_UpLoad::ZeigeAntwort;
        // The internet check reaches the HTTPS peer.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kInternetCheckHost),
                                   QStringLiteral("127.0.0.1:%1").arg(https.port()));
        setzeKonto(ftp.password());

        panelDatei = db.base.filePath(QStringLiteral("Zentrale 1.etb"));
        schreibe(panelDatei, kPanelDaten);
        // Stands in for the file chooser. It records the filter it was offered and returns
        // gewaehlt as it is at the time of the call, so a test can set the file after SetUp; an
        // empty string means that nothing was chosen.
        transfer::setDateiWahl([this](QWidget*, const QString& filter) {
            filter_ << filter;
            return gewaehlt;
        });
        upload = QDir(platform::baseFolder()).filePath(QStringLiteral("Upload"));
    }

    void TearDown() override
    {
        // The replacement chooser holds a pointer to this fixture and must not outlive it. Proxy
        // and CA file apply to the whole process and would otherwise carry over into the next
        // test.
        transfer::setDateiWahl({});
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
        FmCloudAPI = nullptr;
        FmMandantlib = nullptr;
        FmTechnikerLib = nullptr;
        FmSystemLib = nullptr;
    }

    void setzeKonto(const QString& kennwort)
    {
        setzeKontoIn(db, FtpKonto{QStringLiteral("localhost:%1").arg(ftp.port()), ftp.user(), kennwort});
    }

    // Runs the FTP window as it is shown and collects its log.
    int zeigeUpload(QDialog& dialog)
    {
        // Any other window is a test failure, and returning Rejected lets the modal call end
        // instead of waiting for input.
        auto* fenster = qobject_cast<TFmUpload*>(&dialog);
        if (!fenster) {
            ADD_FAILURE() << "unexpected window " << dialog.metaObject()->className();
            return QDialog::Rejected;
        }
        fenster->show();
        // Transfers run while the event loop turns, for at most 60 seconds. The log has to be
        // copied before the window is accepted, because the caller owns the window and may destroy
        // it after that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fenster->fertig(); }, 60000));
        for (int i = 0; i < fenster->lst_Log->count(); ++i)
            ftpLog << fenster->lst_Log->item(i)->text();
        ++uploadFenster;
        fenster->accept();
        return QDialog::Accepted;
    }

    // LadeDateiFtp opens its window modally and returns only when that window is closed, so the
    // script has to be in place first.
    void ladeFtp(const WartungsZeile& zeile)
    {
        ModalScript modal([this](QDialog& dialog) { return zeigeUpload(dialog); });
        LadeDateiFtp(zeile);
    }

    // The outbox once more, as a later maintenance end would send it.
    void sendeAusgang()
    {
        // Opens the upload window directly, without choosing or copying a file, so only what
        // already waits in the outbox is sent.
        ModalScript modal([this](QDialog& dialog) { return zeigeUpload(dialog); });
        TFmUpload fenster;
        platform::execModal(fenster);
    }

    QString serverPfad(const QString& pfad) const { return QDir(ftp.rootFolder()).filePath(pfad); }

    void erwarteKeinKennwort()
    {
        // The log grows over all windows of a test until it is cleared, so this covers earlier
        // runs as well. It looks for the password itself and for the command that would carry it.
        for (const QString& zeile : std::as_const(ftpLog)) {
            EXPECT_FALSE(zeile.contains(ftp.password())) << zeile.toStdString();
            EXPECT_FALSE(zeile.contains(QLatin1String("PASS"))) << zeile.toStdString();
        }
    }

    // The default number is padded and in lower case on purpose. It has to arrive as A7 in file
    // names and in the server folder.
    WartungsZeile zeile(const QString& anlage = QStringLiteral(" a7 ")) const
    {
        return WartungsZeile{QStringLiteral("W-1"), anlage, QStringLiteral("V-100"), 0, true};
    }

    AppDatabase db;
    FtpPeer ftp{FtpPeer::Options{.tls = true}};
    HttpsPeer https{{kHost}};
    TFmSystemLib system;
    TFmTechnikerLib techniker;
    TFmMandantlib mandant;
    TFmCloudAPI api;
    QString panelDatei;
    QString gewaehlt;
    QString upload;
    QStringList filter_;
    QStringList ftpLog;
    int uploadFenster = 0;
};

TEST_F(TransferTest, PanelFileReachesTheSystemFolderOverTlsAndLeavesTheOutbox)
{
    // Earlier uploads wait in the outbox; one name holds a control character.
    QDir().mkpath(upload);
    // The server folder is the part of the name before the first underscore. This file therefore
    // goes to Anlagen/Plan although A7 follows in its name, while A7_815_ and a time stamp goes to
    // Anlagen/A7.
    schreibe(QDir(upload).filePath(QStringLiteral("Plan_A7_815.pdf")), "plan");
    const QString unsicher = QStringLiteral("B9\x01_815.etb");
    schreibe(QDir(upload).filePath(unsicher), "x");

    gewaehlt = panelDatei;
    ScriptedDialogs dialogs;
    // The expected text stops before the time stamp, which the test can't know in advance.
    dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde kopiert ") + upload + QStringLiteral("/A7_815_"));
    ladeFtp(zeile());
    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(uploadFenster, 1);
    EXPECT_EQ(filter_, QStringList{QStringLiteral("Esser (*.etb)")});

    const QStringList angekommen = dateienIn(serverPfad(QStringLiteral("Anlagen/A7")));
    ASSERT_EQ(angekommen.size(), 1) << ftpLog.join(QLatin1Char('\n')).toStdString();
    // System number, technician number, date as eight digits, a blank and the time as six, then
    // the extension of the chosen file.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^A7_815_\d{8} \d{6}\.etb$)")).match(angekommen[0]).hasMatch())
        << angekommen[0].toStdString();
    EXPECT_EQ(inhalt(serverPfad(QStringLiteral("Anlagen/A7/") + angekommen[0])), kPanelDaten);  // binary, unchanged
    EXPECT_EQ(inhalt(serverPfad(QStringLiteral("Anlagen/Plan/Plan_A7_815.pdf"))), "plan");

    // What was sent left the outbox; the refused name stays.
    EXPECT_EQ(dateienIn(upload), QStringList{unsicher});
    EXPECT_TRUE(ftpLog.filter(QStringLiteral("Steuerzeichen")).size() == 1) << ftpLog.join('\n').toStdString();
    EXPECT_TRUE(ftpLog.contains(QStringLiteral("234 Proceed with negotiation."))) << ftpLog.join('\n').toStdString();
    EXPECT_TRUE(ftpLog.contains(QStringLiteral("200 PROT now Private.")));
    EXPECT_TRUE(ftpLog.contains(QStringLiteral("TYPE I")));
    EXPECT_FALSE(ftpLog.filter(QStringLiteral("226")).isEmpty());
    erwarteKeinKennwort();
    EXPECT_TRUE(ftp.log().contains(QLatin1String("OK UPLOAD")));
}

TEST_F(TransferTest, FailedTransferKeepsTheFileUnsentUntilItSucceeds)
{
    struct Fall {
        const char* name;
        std::function<void(TransferTest&)> stoere;
        std::function<void(TransferTest&)> behebe;
    };
    // The second case relies on the first having restored the right password. It also leaves the
    // account row alone, so the server has to come back on the same port.
    const Fall faelle[] = {
        {"wrong password", [](TransferTest& t) { t.setzeKonto(QStringLiteral("falsch-Geheim")); },
         [](TransferTest& t) { t.setzeKonto(t.ftp.password()); }},
        {"server stopped", [](TransferTest& t) { t.ftp.stop(); }, [](TransferTest& t) { ASSERT_TRUE(t.ftp.start()); }},
    };
    gewaehlt = panelDatei;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // Each case expects exactly one waiting file and its own log lines, so both start empty.
        QDir(upload).removeRecursively();
        ftpLog.clear();
        fall.stoere(*this);
        {
            ScriptedDialogs dialogs;
            // The copy into the outbox is reported even though the transfer then fails, because
            // copying comes before sending and doesn't depend on the server.
            dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde kopiert "));
            ladeFtp(zeile(QStringLiteral("F1")));
        }
        ASSERT_EQ(dateienIn(upload).size(), 1);
        EXPECT_FALSE(ftpLog.isEmpty());
        erwarteKeinKennwort();

        fall.behebe(*this);
        // The name has to be read before sending: it contains a time stamp, and a successful send
        // empties the outbox.
        const QString datei = dateienIn(upload).value(0);
        sendeAusgang();
        EXPECT_TRUE(dateienIn(upload).isEmpty()) << ftpLog.join('\n').toStdString();
        EXPECT_EQ(inhalt(serverPfad(QStringLiteral("Anlagen/F1/") + datei)), kPanelDaten);
        erwarteKeinKennwort();
    }
}

TEST_F(TransferTest, ServerWithoutTlsGetsTheOutboxOnlyWhenTheOperatorAllowsIt)
{
    FtpPeer plain;
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    // Replaces the account row of the fixture, so the uploads of this test go to the server
    // without TLS and not to the fixture's own.
    setzeKontoIn(db, FtpKonto{QStringLiteral("localhost:%1").arg(plain.port()), plain.user(), plain.password()});
    gewaehlt = panelDatei;
    OhneTlsWarnungen warnungen;
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Plain, QStringLiteral("Datei wurde kopiert "));
        ladeFtp(zeile(QStringLiteral("K1")));
    }
    // Refused before the account left the program: the file waits.
    ASSERT_EQ(dateienIn(upload).size(), 1);
    EXPECT_FALSE(ftpLog.filter(QStringLiteral("bietet kein TLS an")).isEmpty()) << ftpLog.join('\n').toStdString();
    EXPECT_FALSE(hatAnmeldung(plain, 0)) << plain.log().toStdString();
    EXPECT_TRUE(warnungen.liste().isEmpty());

    // The permission covers just this one send and is then taken back to not set. The file that
    // waited needs no new copy: the same outbox entry goes out.
    erlaubeOhneTls(QStringLiteral("true"));
    const QString datei = dateienIn(upload).value(0);
    sendeAusgang();
    erlaubeOhneTls(QVariant());
    EXPECT_TRUE(dateienIn(upload).isEmpty()) << ftpLog.join('\n').toStdString();
    EXPECT_EQ(inhalt(QDir(plain.rootFolder()).filePath(QStringLiteral("Anlagen/K1/") + datei)), kPanelDaten);
    // One file was transferred, so there is one warning, and it names the file.
    ASSERT_EQ(warnungen.liste().size(), 1) << warnungen.liste().join('\n').toStdString();
    EXPECT_TRUE(warnungen.liste()[0].contains(datei));
    erwarteKeinKennwort();
}

TEST_F(TransferTest, FtpTransferEndsEarlyWithoutInternetAccountOrFile)
{
    struct Fall {
        const char* name;
        bool ftpJN;
        bool internet;
        QString datei;
        QString warnung;  // empty: no message
    };
    // Each case breaks one condition and keeps the others intact, so the message shows which check
    // stopped the transfer. In the last case the user cancelled the choice, and that ends without
    // a message.
    const Fall faelle[] = {
        {"no internet", true, false, panelDatei,
         QStringLiteral("Sie benötigen eine Verbindung zum Internet Dateien hochzuladen, Vorgang kann nicht "
                        "durchgeführt werden")},
        {"no account", false, true, panelDatei,
         QStringLiteral("Keine Zugangsdaten hinterlegt,  Vorgang kann nicht durchgeführt werden")},
        {"no file chosen", true, true, QString(), QString()},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // For the case without internet the address is port 1 on the local machine, where no peer
        // of this test listens, so the check fails without leaving the machine.
        OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kInternetCheckHost),
                                   fall.internet ? QStringLiteral("127.0.0.1:%1").arg(https.port())
                                                 : QStringLiteral("127.0.0.1:1"));
        gewaehlt = fall.datei;
        ScriptedDialogs dialogs;
        if (!fall.warnung.isEmpty())
            dialogs.expect(DialogKind::Warnung, fall.warnung);
        WartungsZeile w = zeile();
        w.bFtpJN = fall.ftpJN;
        ladeFtp(w);
        EXPECT_TRUE(dialogs.allAnswered());
        // The counter is not reset between the cases. Zero therefore means that no case so far has
        // opened the upload window.
        EXPECT_EQ(uploadFenster, 0);
        EXPECT_TRUE(dateienIn(upload).isEmpty());
    }
}

TEST_F(TransferTest, PanelFileForTheCloudReachesThePeerThroughOperationNine)
{
    // The row has to exist beforehand, since the test later reads the file name and the status
    // back from it. Its iHersteller of 3 leads to the NSC filter expected below.
    QSqlQuery(db.db()).exec(QStringLiteral(
        "Insert into Wartung (DSN, AnlagenNr, VertragsNr, iHersteller) values ('W-1', 'A7', 'V-100', 3)"));
    QSqlQuery gespeichert(db.db());
    ASSERT_TRUE(gespeichert.exec(QStringLiteral("Select * from Wartung where DSN = 'W-1'")) && gespeichert.next());
    const WartungsZeile w = wartungsZeile(gespeichert.record(), false);
    system.iMussInName = 1;
    gewaehlt = db.base.filePath(QStringLiteral("panel.etb"));
    schreibe(gewaehlt, kPanelDaten);
    // The answer is queued before the window opens, because the click on the send button inside
    // the script already triggers the request.
    https.enqueue(Response::json(R"({"MId":999,"infoStr":"Datei gespeichert"})"));

    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Plain, QStringLiteral("Dateiversand Status <- \"Datei gespeichert\""));
    int gezeigt = 0;
    {
        ModalScript modal([&](QDialog& dialog) {
            auto* upload = qobject_cast<TFmDatei_UpLoad*>(&dialog);
            if (!upload) {
                ADD_FAILURE() << "unexpected window";
                return int(QDialog::Rejected);
            }
            ++gezeigt;
            EXPECT_EQ(upload->cxTextEdit1->text(), QStringLiteral("A7"));
            EXPECT_EQ(upload->cxTextEdit2->text(), QStringLiteral("V-100"));
            EXPECT_EQ(upload->cxComboBox1->currentText(), QStringLiteral("Programmierungen"));
            EXPECT_EQ(upload->cxTextEdit3->text(), QStringLiteral("panel"));
            // The field shows the copy in CloudUpload and not the chosen path, so the file was
            // copied before the dialog appeared.
            EXPECT_EQ(upload->cxButtonEdit1->text(),
                      QDir(platform::baseFolder()).filePath(QStringLiteral("CloudUpload/panel.etb")));
            upload->cxComboBox2->setCurrentText(QStringLiteral("Esser FlexS"));
            upload->cxTextEdit5->setText(QStringLiteral("2.1/3"));
            // The click returns only after the answer has been handled, which is why the status
            // can be checked on the next line without waiting.
            upload->btnSenden->click();
            EXPECT_EQ(upload->RzGlyphStatus1->text(), QStringLiteral("Dateiversand Status <- \"Datei gespeichert\""));
            EXPECT_TRUE(upload->RzGlyphStatus1->isHidden());
            return upload->result();
        });
        LadeDateiCloud(w);
    }
    EXPECT_EQ(gezeigt, 1);
    EXPECT_EQ(filter_, QStringList{QStringLiteral("NSC (*.nsc)")});
    EXPECT_TRUE(dialogs.allAnswered());

    // Built from the file's base name, the system number, the panel type, the version and the
    // technician number. In the version 2.1/3 the dot becomes a comma and the slash an underscore,
    // which gives 2,1_3.
    const QString name = QStringLiteral("panel_A7_Esser FlexS_2,1_3_815.etb");
    ASSERT_EQ(https.requests().size(), 1);
    const auto message = nlohmann::ordered_json::parse(
        https.requests()[0].formParts.value(QStringLiteral("setData")).toStdString());
    EXPECT_EQ(message["OPC"], 9);
    EXPECT_EQ(message["param2"], "A7");
    // The kind Programmierungen is sent as number 6, the value that DateiTyp gives for it.
    EXPECT_EQ(message["param3"], 6);
    EXPECT_EQ(message["param4"], name.toStdString());
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(message["param5"].get<std::string>())), kPanelDaten);
    // The renamed copy waits in the outbox for the next FTP transfer.
    EXPECT_EQ(dateienIn(upload), QStringList{name});

    QSqlQuery row(db.db());
    ASSERT_TRUE(row.exec(QStringLiteral("Select sDateiName, DateiStatus from Wartung where DSN = 'W-1'")));
    ASSERT_TRUE(row.next());
    // The database keeps the name of the chosen file, not the built one that was sent.
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("panel.etb"));
    EXPECT_EQ(row.value(1).toInt(), 1);
}

TEST_F(TransferTest, NamesThatCouldLeaveTheirFolderAreRefusedBeforeAnyPath)
{
    // The panel file's target name is built from the system number.
    gewaehlt = panelDatei;
    // Joined to the outbox path, a name starting with ../../etc would land beside the base folder.
    // The slash alone would point into a subfolder, and the tab is a control character.
    for (const QString& anlage : {QStringLiteral("../../etc"), QStringLiteral("A/7"), QStringLiteral("A\t7")}) {
        SCOPED_TRACE(anlage.toStdString());
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Die Datei kann nicht in den Ausgang kopiert werden"));
        ladeFtp(zeile(anlage));
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_TRUE(dateienIn(upload).isEmpty());
    }
    EXPECT_EQ(uploadFenster, 0);
    // Looks in the parent of the base folder, which is where the first name would have ended up.
    // Every built name contains 815.
    EXPECT_TRUE(
        dateienIn(QDir(platform::baseFolder()).filePath(QStringLiteral(".."))).filter(QStringLiteral("815")).isEmpty());

    // The upload name is built from the dialog's fields.
    struct Fall {
        QString neuerName;
        QString anlage;
    };
    const Fall faelle[] = {
        {QStringLiteral("../../plan"), QStringLiteral("A7")},
        {QStringLiteral("plan"), QStringLiteral("A/../../7")},
        {QStringLiteral("pl\nan"), QStringLiteral("A7")},
        {QStringLiteral("ordner\\plan"), QStringLiteral("A7")},
    };
    // With 1 the system number becomes part of the upload name. Without it the second case would
    // build the harmless plan_815.etb and nothing would be refused.
    system.iMussInName = 1;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.neuerName.toStdString());
        TFmDatei_UpLoad dialog;
        dialog.DateiGewaehlt(panelDatei);
        dialog.cxTextEdit4->setText(fall.neuerName);
        dialog.cxTextEdit1->setText(fall.anlage);
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Fehler, QStringLiteral("Die Datei kann nicht gesendet werden"));
        // The refusal has to come before the request and before the copy, as the checks after the
        // loop confirm: no request arrived and the outbox is empty.
        EXPECT_FALSE(dialog.WandleDatei(panelDatei));
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_TRUE(https.requests().isEmpty());
    EXPECT_TRUE(dateienIn(upload).isEmpty());

    // A type of the fixed list with "/" stays one name.
    TFmDatei_UpLoad dialog;
    dialog.cxComboBox1->setCurrentText(QStringLiteral("Programmierungen"));
    dialog.DateiGewaehlt(panelDatei);
    dialog.cxTextEdit1->setText(QStringLiteral("A7"));
    dialog.cxComboBox2->setCurrentText(QStringLiteral("NSC Solution F1/F2"));
    QString grund;
    EXPECT_EQ(dialog.UploadName(panelDatei, grund), QStringLiteral("Zentrale 1_A7_NSC Solution F1_F2_815.etb"));
}

// The client on its own: TLS unless the operator allows a server without
// it; a certificate that fails never falls back. Then, without TLS, the
// progress of a large transfer and the document browser's round trip.
TEST(FtpClientTest, TlsIsRequiredUnlessTheOperatorAllowsAServerWithoutIt)
{
    const QString grund = FtpPeer::unavailableReason();
    if (!grund.isEmpty())
        GTEST_SKIP() << grund.toStdString();
    AppDatabase db;
    FtpPeer plain;
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    FtpPeer tls{FtpPeer::Options{.tls = true}};
    ASSERT_TRUE(tls.start()) << tls.error().toStdString();
    // Gives the address as a URL with a closing slash, whereas the fixture stores host and port
    // alone. The client has to take both forms.
    const auto konto = [](const FtpPeer& peer) {
        return FtpKonto{QStringLiteral("ftp://localhost:%1/").arg(peer.port()), peer.user(), peer.password()};
    };
    schreibe(db.base.filePath(QStringLiteral("klein.bin")), kPanelDaten);

    struct Fall {
        const char* name;
        const FtpPeer* server;
        bool caVertraut;
        QVariant einstellung;  // FTP/AllowPlain; invalid: not set
        bool angemeldet;
        QString fehlerTeil;
        int warnungen;  // one per transfer without TLS: an upload and a download
    };
    // Only true and 1 count as permission; ja does not. The allowed cases expect two warnings, one
    // for the upload and one for the download, and the login by itself adds none.
    const Fall faelle[] = {
        {"no TLS, not allowed", &plain, false, QVariant(), false, QStringLiteral("bietet kein TLS an"), 0},
        {"no TLS, setting not true", &plain, false, QStringLiteral("ja"), false, QStringLiteral("kein TLS"), 0},
        {"no TLS, allowed", &plain, false, QStringLiteral("true"), true, QString(), 2},
        {"no TLS, allowed as 1", &plain, false, QStringLiteral("1"), true, QString(), 2},
        {"untrusted certificate, allowed", &tls, false, QStringLiteral("true"), false, QStringLiteral("certificate"),
         0},
        {"trusted certificate, allowed", &tls, true, QStringLiteral("true"), true, QString(), 0},
    };
    OhneTlsWarnungen warnungen;
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        // Has to be set before the client logs in. An empty path removes the CA of the case
        // before, so each case trusts only what its own row says.
        platform::http::setExtraCaFile(fall.caVertraut ? fall.server->caFile() : QString());
        erlaubeOhneTls(fall.einstellung);
        warnungen.leeren();
        // Several cases use the same server, so its log already holds earlier logins. Remembering
        // the length limits the check to what this case sent.
        const qsizetype serverLog = fall.server->log().size();
        QStringList log;
        FtpClient client;
        client.protokoll = [&](const QString& zeile) { log << zeile; };
        EXPECT_EQ(client.anmelden(konto(*fall.server), QStringLiteral("/Doku")), fall.angemeldet)
            << client.fehler().toStdString();
        EXPECT_EQ(client.angemeldet(), fall.angemeldet);
        if (!fall.angemeldet) {
            EXPECT_TRUE(client.fehler().contains(fall.fehlerTeil)) << client.fehler().toStdString();
            EXPECT_FALSE(hatAnmeldung(*fall.server, serverLog)) << fall.server->log().mid(serverLog).toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("230 Login successful.")));
            // Without a login an upload must fail as well and not try a connection of its own.
            EXPECT_FALSE(client.hochladen(db.base.filePath(QStringLiteral("klein.bin")), QStringLiteral("/Doku/k.bin")));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("230 Login successful.")));
            EXPECT_EQ(client.ohneTls(), fall.warnungen > 0);
            // A log without lines about an SSL connection is expected exactly when the case
            // expects warnings, so the log and the warnings have to agree.
            EXPECT_EQ(log.filter(QStringLiteral("SSL connection")).isEmpty(), fall.warnungen > 0);
            ASSERT_TRUE(client.hochladen(db.base.filePath(QStringLiteral("klein.bin")), QStringLiteral("/Doku/k.bin")))
                << client.fehler().toStdString();
            ASSERT_TRUE(client.herunterladen(QStringLiteral("/Doku/k.bin"), db.base.filePath(QStringLiteral("k.bin"))));
            EXPECT_EQ(inhalt(db.base.filePath(QStringLiteral("k.bin"))), kPanelDaten);
            // The folder must be empty again, both for the next case and for the browser further
            // down, which expects a single entry after its own upload.
            QFile::remove(QDir(fall.server->rootFolder()).filePath(QStringLiteral("Doku/k.bin")));
        }
        EXPECT_EQ(warnungen.liste().size(), fall.warnungen) << warnungen.liste().join('\n').toStdString();
        for (const QString& zeile : warnungen.liste())
            EXPECT_FALSE(zeile.contains(fall.server->password()));
    }

    platform::http::setExtraCaFile(QString());
    // The rest of the test talks to the server without TLS, so the permission stays on from here.
    erlaubeOhneTls(QStringLiteral("true"));
    FtpClient client;
    ASSERT_TRUE(client.anmelden(konto(plain), QStringLiteral("/Doku"))) << client.fehler().toStdString();

    // The bar follows a larger transfer to its end; the fetched copy is the same.
    QList<int> prozente;
    client.fortschritt = [&](int prozent) { prozente << prozent; };
    QByteArray gross(3 * 1024 * 1024, '\0');
    // The values repeat every 251 bytes, which doesn't divide evenly into blocks of a power of
    // two. A lost, doubled or swapped block would therefore change the content.
    for (qsizetype i = 0; i < gross.size(); ++i)
        gross[i] = char(i * 7 % 251);
    schreibe(db.base.filePath(QStringLiteral("gross.bin")), gross);
    // The test doesn't create the folder neu itself, so the upload has to provide it.
    ASSERT_TRUE(client.hochladen(db.base.filePath(QStringLiteral("gross.bin")), QStringLiteral("/Doku/neu/gross.bin")))
        << client.fehler().toStdString();
    ASSERT_FALSE(prozente.isEmpty());
    EXPECT_EQ(prozente.last(), 100);
    // The percentages must not fall and must end at 100. They are checked before the download,
    // which could add values of its own to the same list.
    EXPECT_TRUE(std::is_sorted(prozente.begin(), prozente.end()));
    ASSERT_TRUE(client.herunterladen(QStringLiteral("/Doku/neu/gross.bin"), db.base.filePath(QStringLiteral("z.bin"))));
    EXPECT_EQ(inhalt(db.base.filePath(QStringLiteral("z.bin"))), gross);
    // A failed fetch leaves no partial file.
    EXPECT_FALSE(client.herunterladen(QStringLiteral("/Doku/fehlt.bin"), db.base.filePath(QStringLiteral("f.bin"))));
    EXPECT_FALSE(QFile::exists(db.base.filePath(QStringLiteral("f.bin"))));
    // Clears the folder through the file system, so that the browser below starts with an empty
    // Doku.
    QFile::remove(QDir(plain.rootFolder()).filePath(QStringLiteral("Doku/neu/gross.bin")));
    QDir(plain.rootFolder()).rmdir(QStringLiteral("Doku/neu"));

    // The browser sends a local document and fetches it back under its name.
    const QString lokal = QDir(platform::baseFolder()).filePath(QStringLiteral("Dokumentation"));
    QDir().mkpath(lokal);
    schreibe(QDir(lokal).filePath(QStringLiteral("Plan 1.pdf")), kPanelDaten);
    setzeKontoIn(db, konto(plain));
    TFmFtpDokumente browser;
    browser.FormShow();
    ASSERT_EQ(browser.lst_Lokal->count(), 1);
    // Upload and download act on the selected row, so the selection comes first.
    browser.lst_Lokal->setCurrentRow(0);
    browser.UploadDatei();
    EXPECT_EQ(inhalt(QDir(plain.rootFolder()).filePath(QStringLiteral("Doku/Plan 1.pdf"))), kPanelDaten);
    ASSERT_EQ(browser.lst_FTP->count(), 1);
    EXPECT_EQ(browser.RemFileSizes, QStringList{QString::number(kPanelDaten.size())});

    // With the local file gone, the later comparison can only succeed if the download really wrote
    // it again.
    QFile::remove(QDir(lokal).filePath(QStringLiteral("Plan 1.pdf")));
    QDir(plain.rootFolder()).mkpath(QStringLiteral("Doku/Archiv"));
    // The folder was made directly on the server's disk, so the browser learns of it only by
    // reading the list again. Row 0 is then the folder Archiv and row 1 the file.
    browser.UpdateRemote();
    ASSERT_EQ(browser.lst_FTP->count(), 2);
    browser.lst_FTP->setCurrentRow(1);
    browser.DownloadDatei();
    EXPECT_EQ(inhalt(QDir(lokal).filePath(QStringLiteral("Plan 1.pdf"))), kPanelDaten);
    browser.lst_FTP->setCurrentRow(0);
    EXPECT_EQ(browser.lst_FTP->currentItem()->text(), QStringLiteral("<DIR>  Archiv"));
    browser.DownloadDatei();
    EXPECT_EQ(browser.lst_Log->item(browser.lst_Log->count() - 1)->text(),
              QStringLiteral("Verzeichnis kann nict herrunter geladen werden"));
    // Takes the text as it stands in the list, including the <DIR> mark, and appends the bare name
    // to the current path.
    browser.OeffneVerzeichnis(QStringLiteral("<DIR>  Archiv"));
    EXPECT_EQ(browser.remotePfad(), QStringLiteral("/Doku/Archiv"));
    EXPECT_EQ(browser.lst_FTP->count(), 0);
    browser.Hauptordner();
    EXPECT_EQ(browser.lst_FTP->count(), 2);
}

TEST(TransferTexts, UploadNameCarriesTheNumberThatTheServerEntryAsksFor)
{
    TFmSystemLib system;
    TFmTechnikerLib techniker;
    techniker.strTechnikerNr = QStringLiteral(" 815 ");
    FmSystemLib = &system;
    FmTechnikerLib = &techniker;
    // Resets the pointers even if an assertion ends the test early. Declared after the two library
    // objects and before the dialog, the guard runs once the dialog is gone but while the objects
    // still exist.
    const auto ende = qScopeGuard([] {
        FmTechnikerLib = nullptr;
        FmSystemLib = nullptr;
    });
    TFmDatei_UpLoad dialog;
    dialog.cxTextEdit4->setText(QStringLiteral("plan"));
    dialog.cxTextEdit1->setText(QStringLiteral("A7"));
    dialog.cxTextEdit2->setText(QStringLiteral("V-100"));
    // 1 adds the system number from the first field and 2 the contract number from the second.
    // Other values, including 3 and -1, add nothing, so the name is just plan and the technician
    // number.
    const std::pair<int, QString> faelle[] = {{0, QStringLiteral("plan_815.etb")},
                                              {1, QStringLiteral("plan_A7_815.etb")},
                                              {2, QStringLiteral("plan_V-100_815.etb")},
                                              {3, QStringLiteral("plan_815.etb")},
                                              {-1, QStringLiteral("plan_815.etb")}};
    for (const auto& [mussInName, erwartet] : faelle) {
        system.iMussInName = mussInName;
        QString grund;
        // The typed name plan replaces the base name panel, while the extension still comes from
        // the path.
        EXPECT_EQ(dialog.UploadName(QStringLiteral("/daten/panel.etb"), grund), erwartet) << mussInName;
        EXPECT_TRUE(grund.isEmpty());
    }
}

TEST(TransferTexts, TimeStampFiltersAndKinds)
{
    // American English writes the month first. The stamp must not follow the locale: 5 March 2026,
    // 9:07:02 gives 05032026 090702, day first and with leading zeros.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(transfer::zeitStempel(QDateTime(QDate(2026, 3, 5), QTime(9, 7, 2))), QStringLiteral("05032026 090702"));
    QLocale::setDefault(QLocale::c());

    // An unknown number such as 7 returns the filter passed in, so the previous choice stays.
    const std::pair<int, QString> filter[] = {{0, QStringLiteral("Esser (*.etb)")},
                                              {1, QStringLiteral("Dectomat (*.dpt)")},
                                              {2, QStringLiteral("Notifier (*.mdb)")},
                                              {3, QStringLiteral("NSC (*.nsc)")},
                                              {7, QStringLiteral("bisher")}};
    for (const auto& [hersteller, erwartet] : filter)
        EXPECT_EQ(transfer::dateiFilter(hersteller, QStringLiteral("bisher")), erwartet) << hersteller;

    const std::pair<const char*, int> arten[] = {{"Dokumentation", 3},    {"Protokolle", 4}, {"Bilder", 5},
                                                 {"Programmierungen", 6}, {"Laufkarten", 7}, {"Sonstiges", 8}};
    for (const auto& [art, typ] : arten)
        EXPECT_EQ(TFmDatei_UpLoad::DateiTyp(QString::fromUtf8(art)), typ) << art;

    const QStringList log = {QStringLiteral("USER techniker"), QStringLiteral("PASS x"),
                             QStringLiteral("< 230 Login successful."), QStringLiteral("geheim42 im Text")};
    QListWidget liste;
    // Even numbers add the login reply, odd ones alternate between the USER and the PASS line,
    // which are left out. Of the 300 replies numbered 0 to 598 the list keeps the newest 255, so
    // the first 45 drop out and number 90 is the oldest left.
    for (int i = 0; i < 600; ++i)
        UpdateNotes(&liste, (i % 2 ? log[i % 4 / 2] : log[2]) + QString::number(i));
    EXPECT_EQ(liste.count(), 255);  // 300 lines shown, no USER and no PASS line
    EXPECT_EQ(liste.item(0)->text(), QStringLiteral("< 230 Login successful.90"));
    EXPECT_EQ(liste.item(254)->text(), QStringLiteral("< 230 Login successful.598"));
    // The line has no PASS command but contains the password given as second argument, and that
    // alone is enough to hide it.
    EXPECT_FALSE(FtpClient::zeigbar(log[3], QStringLiteral("geheim42")));
    EXPECT_TRUE(FtpClient::zeigbar(log[2], QStringLiteral("geheim42")));
}

}  // namespace

/*
 * Drives the MQTT log window and the window that simulates reports from points as a user would, by
 * actions, clicks and row selection, and checks what ends up in the log, on disk and at a broker.
 * The fixtures set the program's global pointers to their own members, so code that goes through
 * those globals meets the test's objects, and TearDown clears them again. For sending, a click
 * turns the selected row and the switch into a JSON status, which is compared literally with the
 * log lines and with the payloads a second client receives. The broker test is skipped where
 * mosquitto is not available.
 */
#include "workflow/mqttlog.h"
#include "workflow/mqttsend.h"

#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/toolslib.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "peers/mosquittopeer.h"
#include "support/modalscript.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using platform::DialogKind;

class MqttLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmToolsLib = &tools;
        tools.SetzePfade();
        // Fixes the time at 14:05:12, which gives the saved file the name MQTTLog140512.txt that
        // the test looks for.
        LogWindow::setClock([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 5, 12)); });
    }
    void TearDown() override
    {
        // The clock is set on the class, not on one window, so the fixed time would otherwise stay
        // in force for later tests.
        LogWindow::setClock({});
        FmToolsLib = nullptr;
    }
    TempBase base;
    TFmToolsLib tools;
};

TEST_F(MqttLogTest, LinesWithoutStampSavedAsMqttLogWithConfirmation)
{
    TFrmMQTT_Log log;
    EXPECT_EQ(log.windowTitle(), "MQTT Log");
    EXPECT_EQ(log.actSchliessen->text(), "Schließen");
    EXPECT_EQ(log.actLogSpeichern->text(), "Log Speichern");
    const QString folder = QDir::toNativeSeparators(tools.strLogPfad);
    const QString confirmation = "Die MQTT Log Daten wurden in das Verzeichnis " + folder + " gespeichert";

    {  // nothing to save: no file, the confirmation all the same
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, confirmation);
        log.actLogSpeichern->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
        EXPECT_FALSE(QFile::exists(QDir(tools.strLogPfad).filePath("MQTTLog140512.txt")));
    }

    log.AddEntry("(MQTT) Connecting...");
    log.AddEntry("Sende -> {\"status\":[]}");
    EXPECT_EQ(log.lines(), (QStringList{"(MQTT) Connecting...", "Sende -> {\"status\":[]}"}));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Informationen, confirmation);
        log.actLogSpeichern->trigger();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // The first save left no file, so this content comes from the second save alone, although both
    // would use the same name.
    QFile file(QDir(tools.strLogPfad).filePath("MQTTLog140512.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text mode, so the comparison also covers the line ends: a bare
    // "\n" after each entry, the last one included.
    EXPECT_EQ(file.readAll(), "(MQTT) Connecting...\nSende -> {\"status\":[]}\n");
}

class MqttSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FmToolsLib = &tools;
        tools.SetzePfade();
        FmSystemLib = &system;
        FrmMQTTLib = &lib;
        FrmMQTTModul = &modul;
        FrmMQTT_Log = &mqttLog;
        // Joins the module to the log window, so both the module's own lines and those of the send
        // window can be checked in mqttLog.
        modul.receivers.logLine = [this](const QString& line) { mqttLog.AddEntry(line); };
        system.strMQTT_Publish = QStringLiteral("nord.servicing.testsimulator");
        modul.strTopic = system.strMQTT_Publish;
    }
    void TearDown() override
    {
        // Comes first, while the globals and the log window that the receiver writes to are still
        // in place.
        modul.Reset();
        FrmMQTT_Log = nullptr;
        FrmMQTTModul = nullptr;
        FrmMQTTLib = nullptr;
        FmSystemLib = nullptr;
        FmToolsLib = nullptr;
    }

    // Sets just the four fields the tests vary; the others keep the defaults of VirtMelderSatz.
    static VirtMelderSatz point(int meldepunkt, int bereich, const QString& name, const QString& type)
    {
        VirtMelderSatz satz;
        satz.Meldepunkt = meldepunkt;
        satz.Bereich = bereich;
        satz.Name = name;
        satz.sType = type;
        return satz;
    }
    // Column 1 is Meldepunkt, one of the visible columns. The Rows flag widens the selection to
    // the whole row, and ClearAndSelect drops the row chosen before, so exactly one point is
    // selected afterwards.
    void select(TFrmMQTTSend& window, int row)
    {
        window.grid->selectionModel()->setCurrentIndex(window.virtMelder.index(row, 1),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    TempBase base;
    TFmToolsLib tools;
    TFmSystemLib system;
    TFrmMQTTLib lib;
    TFrmMQTTModul modul;
    // Members are destroyed in reverse order, so this window goes before modul, whose receiver
    // writes to it. That is why TearDown resets modul while both still exist.
    TFrmMQTT_Log mqttLog;
};

TEST_F(MqttSendTest, PointTableKeepsFieldsInOrderCutsTextsAndCountsKeys)
{
    EXPECT_EQ(VirtMelderTable::fieldNames(),
              (QStringList{"PuefenJN", "Meldepunkt", "Name", "Bereich", "Ueberprueft", "Status", "Anzahl", "Datum",
                           "Uhrzeit", "OID", "MP_Cloud_Geprueft", "sType", "iType", "iSatz_ID"}));
    VirtMelderTable table;
    // Each text exceeds its limit: 50 characters of Name are cut to 40, 30 of sType to 20 and,
    // below, 45 of OID to 40.
    VirtMelderSatz lang = point(7, 1, QString(50, QLatin1Char('N')), QString(30, QLatin1Char('T')));
    lang.OID = QString(45, QLatin1Char('1'));
    // Append returns the row, counted from 0, while iSatz_ID counts from 1: the second point is
    // row 1 with key 2.
    EXPECT_EQ(table.Append(lang), 0);
    EXPECT_EQ(table.Append(point(8, 1, "Tür", "MK")), 1);
    EXPECT_EQ(table.at(0).Name.size(), 40);
    EXPECT_EQ(table.at(0).OID.size(), 40);
    EXPECT_EQ(table.at(0).sType.size(), 20);
    EXPECT_EQ(table.at(0).iSatz_ID, 1);
    EXPECT_EQ(table.at(1).iSatz_ID, 2);
    EXPECT_EQ(table.data(table.index(1, VirtMelderTable::fieldIndex("Name")), Qt::DisplayRole), "Tür");
    table.Clear();
    EXPECT_EQ(table.rowCount(), 0);
    table.Append(point(9, 2, "Fenster", "MK"));
    EXPECT_EQ(table.at(0).iSatz_ID, 3);  // keys are not reused
}

TEST_F(MqttSendTest, WindowShowsTheFourColumnsAndTheSelectedPoint)
{
    TFrmMQTTSend window;
    EXPECT_EQ(window.windowTitle(), "MQTT App Simulator");
    EXPECT_EQ(window.btnMeldungSenden->text(), "Meldung senden ");
    EXPECT_EQ(window.btnMQTTLog->text(), "MQTT Log");
    EXPECT_EQ(window.btnSchliessen->text(), "Schließen");
    QStringList shown;
    const QHeaderView* header = window.grid->horizontalHeader();
    // Walks the columns as they stand on screen, because the shown order differs from the field
    // order: Bereich is field 3 but comes before Meldepunkt, field 1. The logical index leads back
    // to the field name.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!window.grid->isColumnHidden(logical))
            shown << VirtMelderTable::fieldNames().at(logical);
    }
    EXPECT_EQ(shown, (QStringList{"Bereich", "Meldepunkt", "Name", "sType"}));

    window.virtMelder.Append(point(12, 1, "<b>Tür</b>", "MK"));
    window.virtMelder.Append(point(13, 2, "Fenster", "GB"));
    select(window, 1);
    EXPECT_EQ(window.lblBereich->text(), "2");
    EXPECT_EQ(window.lblMeldepunkt->text(), "13");
    EXPECT_EQ(window.lblName->text(), "Fenster");
    select(window, 0);
    // With the label's automatic format, the name would be taken for rich text and its tags would
    // vanish from the display.
    EXPECT_EQ(window.lblName->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.lblName->text(), "<b>Tür</b>");

    EXPECT_EQ(window.swStatus->text(), "Aus");
    window.swStatus->click();
    EXPECT_EQ(window.swStatus->text(), "An");

    // The check inside the script runs only if a dialog opens, so the counter is needed to notice
    // a click that opens none.
    int shownModally = 0;
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, &mqttLog);
        ++shownModally;
        return 0;
    });
    window.btnMQTTLog->click();
    EXPECT_EQ(shownModally, 1);
}

TEST_F(MqttSendTest, SendsOnlyWhileConnectedAndLogsAFailedPublication)
{
    TFrmMQTTSend window;
    window.virtMelder.Append(point(12, 1, "Tür", "MK"));
    select(window, 0);
    window.swStatus->setChecked(true);

    window.btnMeldungSenden->click();  // not connected: nothing at all
    EXPECT_TRUE(mqttLog.isEmpty());

    modul.bConnectJN = true;  // the flag says connected, the client is not
    window.btnMeldungSenden->click();
    // The text is logged before the outcome is known, so a failed attempt leaves two lines. Point
    // 12 appears as gruppe, and the checked switch gives status 1.
    EXPECT_EQ(
        mqttLog.lines(),
        (QStringList{"Sende -> {\"status\":[{\"gruppe\":12,\"bereich\":1,\"status\":1,\"count\":1,\"checked\":0}]}",
                     "FEHLER beim senden"}));
}

TEST_F(MqttSendTest, SendsThePointStatusToTheApp)
{
    if (!MosquittoPeer::available())
        GTEST_SKIP() << "mosquitto is not installed";
    MosquittoPeer broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    OperatorSettings::setValue(QString::fromLatin1(OperatorSettings::kExtraCaFile), broker.caFile());
    modul.strHost = QStringLiteral("localhost");
    modul.intPort = broker.port();
    modul.strUser = broker.user();
    modul.strPass = broker.password();
    modul.strClientID = QStringLiteral("client815");
    modul.Connect();
    // Connect returns before the connection stands; qWaitFor keeps the event loop running for up
    // to 5 seconds until the flag is set. On failure the log lines tell why.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modul.bConnectJN; }, 5000)) << qPrintable(mqttLog.lines().join('\n'));
    MqttAppClient app;
    ASSERT_TRUE(app.connectTo("127.0.0.1", broker.port(), broker.caFile(), broker.user(), broker.password()));
    // Must precede the clicks, since a broker passes an ordinary, non-retained message only to
    // clients already subscribed.
    ASSERT_TRUE(app.subscribe(system.strMQTT_Publish + "/app"));

    TFrmMQTTSend window;
    window.virtMelder.Append(point(12, 1, "Tür", "MK"));
    window.virtMelder.Append(point(29, 3, "Fenster", "MK"));
    select(window, 1);
    window.btnMeldungSenden->click();  // switch "Aus"
    window.swStatus->setChecked(true);
    window.btnMeldungSenden->click();
    ASSERT_TRUE(app.waitForMessages(2));
    const QByteArray aus = "{\"status\":[{\"gruppe\":29,\"bereich\":3,\"status\":0,\"count\":1,\"checked\":0}]}";
    const QByteArray an = "{\"status\":[{\"gruppe\":29,\"bereich\":3,\"status\":1,\"count\":1,\"checked\":0}]}";
    EXPECT_EQ(app.payloads(), (QList<QByteArray>{aus, an}));
    EXPECT_EQ(app.messages().first().topic, system.strMQTT_Publish + "/app");
    const QStringList lines = mqttLog.lines();
    EXPECT_TRUE(lines.contains("Sende -> " + QString::fromUtf8(an)));
    // The line with the "(MQTT) " prefix is absent when publishing fails, as the test above shows,
    // so here it marks a publication that went through.
    EXPECT_TRUE(lines.contains("(MQTT) " + QString::fromUtf8(an)));
    EXPECT_FALSE(lines.contains("FEHLER beim senden"));
}

}  // namespace

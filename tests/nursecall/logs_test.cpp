/*
 * Checks the log windows and the state window that come with CuravoxModule and are reached through
 * global pointers. Lines enter a log through AddEntry, get a time stamp from the shared clock and
 * go to a file on WriteLog. The decoder reaches the serial log while the module has it attached.
 * The last test follows the report fields from the dialog into their owner and back from the file.
 */
#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxmodule.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"
#include "settings/reportsetting.h"
#include "support/tempbase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QDateTime kJetzt(QDate(2025, 3, 5), QTime(14, 7, 9));

class CuravoxLogs : public ::testing::Test {
protected:
    // The clock is static, so TearDown has to take it back or later tests in the same program
    // would see the fixed time. base is declared before modul, so it is built first and destroyed
    // last.
    void SetUp() override { LogWindow::setClock([] { return kJetzt; }); }
    void TearDown() override { LogWindow::setClock({}); }

    TempBase base;
    CuravoxModule modul;
};

TEST_F(CuravoxLogs, WindowsStampTheirLinesAndSaveUnderTheirPrefixes)
{
    TFrmCuravox_Log& log = *FrmCuravox_Log;
    TFrmCuravox_MQTTLog& mqtt = *FrmCuravox_MQTTLog;
    EXPECT_EQ(&log, &modul.log());
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Curavox Log"));
    EXPECT_EQ(mqtt.windowTitle(), QStringLiteral("Curavox MQTT Log"));

    // An empty log writes no file.
    EXPECT_FALSE(log.WriteLog());
    EXPECT_FALSE(mqtt.WriteLog());
    // The folder may be absent or empty; both pass.
    EXPECT_FALSE(QDir(LogWindow::logFolder()).exists() && !QDir(LogWindow::logFolder()).isEmpty());

    log.AddEntry(QStringLiteral("Sende ACK"));
    mqtt.AddEntry(QStringLiteral("verbunden"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("05.03.2025 14:07:09 : Sende ACK")});
    ASSERT_TRUE(log.WriteLog());
    ASSERT_TRUE(mqtt.WriteLog());
    const QDir ordner(LogWindow::logFolder());
    // Both names end in the time of the clock, 14:07:09 as 140709.
    EXPECT_EQ(ordner.entryList(QDir::Files, QDir::Name),
              (QStringList{"SRA_Zarn_ESPA_140709.txt", "SRA_Zarn_MQTT_140709.txt"}));
    EXPECT_EQ(log.lineCount(), 1) << "the memo keeps its lines";

    // Shown without blocking; the test's modal runner would fail a modal one.
    log.Zeige();
    mqtt.Zeige();
    EXPECT_TRUE(log.isVisible());
    EXPECT_FALSE(log.isModal());
    EXPECT_TRUE(mqtt.isVisible());
    log.hide();
    mqtt.hide();
}

TEST_F(CuravoxLogs, TheLinkWritesIntoTheSerialLogOnlyWhileAttached)
{
    // A faulty header makes the decoder log at once, so no port is needed to drive the path from
    // decoder to window.
    modul.zarn().WerteDatenSatzAus(QStringLiteral("\x01" "1A\x02\x03"));
    EXPECT_EQ(modul.log().lines(), QStringList{QStringLiteral("05.03.2025 14:07:09 : Fehlerhafter Header \x01" "1A\x02\x03")});
    modul.logAnhaengen(false);
    modul.zarn().WerteDatenSatzAus(QStringLiteral("\x01" "1B\x02\x03"));
    EXPECT_EQ(modul.log().lineCount(), 1);
}

// The report header fields have one owner, the state window; the dialog
// edits them there and keeps writing its file.
TEST_F(CuravoxLogs, StateWindowOwnsTheReportFields)
{
    TFrmCuravox_Helper& helper = *FrmCuravox_Helper;
    EXPECT_FALSE(helper.bWartungStart);
    TFrmReportSetting dialog;
    // felder has to be set before show(), which reads the file into it.
    dialog.felder = &helper;
    dialog.show();
    dialog.edProjekt->setText(QStringLiteral("Seniorenheim"));
    dialog.edFirma->setText(QStringLiteral("Curafirma"));
    dialog.edTechniker->setText(QStringLiteral("Meier"));
    dialog.btnUebernehmen->click();
    EXPECT_EQ(helper.sReportProjekt, QStringLiteral("Seniorenheim"));
    EXPECT_EQ(helper.sReportFirma, QStringLiteral("Curafirma"));
    EXPECT_EQ(helper.sReportTechniker, QStringLiteral("Meier"));
    EXPECT_TRUE(QFile::exists(base.filePath(QStringLiteral("Report_Setting.json"))));

    // Changed in the owner alone, so the file still holds Seniorenheim and show() brings it back.
    helper.sReportProjekt = QStringLiteral("anders");
    dialog.show();  // reads the file into the owner again
    EXPECT_EQ(helper.sReportProjekt, QStringLiteral("Seniorenheim"));
    dialog.btnAbbrechen->click();
}

}  // namespace

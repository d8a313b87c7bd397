/*
 * Exercises the dialog that keeps the gateway host and the channel in a single row of the table
 * CLSSSeting. Showing it loads the row, cxButton2 stores trimmed texts and closes, and cxButton1
 * closes without storing. The API and channel links are put together from the stored host or, when
 * that is empty, from a default host in the operator settings. Each call of open() makes a new
 * dialog on the same database, so what it shows comes from storage and not from an earlier window.
 */
#include "netpanels/clsssetting.h"

#include "app/operatorsettings.h"
#include "platform/secrets.h"
#include "program/startup.h"
#include "settings/einstellungen.h"
#include "support/modalscript.h"
#include "support/appdatabase.h"
#include "support/scripteddialogs.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ClssSettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blanks are there on purpose; the tests expect the default host without them.
        OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey),
                                   QStringLiteral(" gateway.default.test "));
    }

    QList<QSqlRecord> rows()
    {
        QList<QSqlRecord> result;
        QSqlQuery q(app.db());
        // This has to be EXPECT, because ASSERT returns without a value and works only in
        // functions returning void.
        EXPECT_TRUE(q.exec(QStringLiteral("Select * from CLSSSeting order by SatzID")));
        while (q.next())
            result << q.record();
        return result;
    }

    // A fresh dialog, as after a program restart.
    std::unique_ptr<TFrmCLSS_Setting> open()
    {
        auto dialog = std::make_unique<TFrmCLSS_Setting>();
        dialog->show();
        return dialog;
    }

    AppDatabase app;
};

TEST_F(ClssSettingTest, FirstShowCreatesTheOneRowWithTheDefaultHost)
{
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Honeywell CLSS Setting"));
    EXPECT_EQ(dialog->cxTextEdit2->text(), QStringLiteral("gateway.default.test"));
    EXPECT_EQ(dialog->cxTextEdit1->text(), QString());
    EXPECT_EQ(dialog->GetApiKey(0), QStringLiteral("https://gateway.default.test/api/clss/anlage/"));
    // The channel field is empty, and the link still ends in "/wsevent".
    EXPECT_EQ(dialog->GetChannelKey(0), QStringLiteral("wss://gateway.default.test/wsevent"));

    auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("Bezeichnung").toString(), QStringLiteral("gateway.default.test"));
    // The default host is used but not copied into ApiLink. The row stays empty there, so a later
    // change of the default still takes effect.
    EXPECT_EQ(stored[0].value("ApiLink").toString(), QString());
    EXPECT_EQ(stored[0].value("Channel").toString(), QString());
    const QString dsn = stored[0].value("DSN").toString();
    // A GUID of 36 characters and the two braces.
    EXPECT_EQ(dsn.size(), 38);
    EXPECT_TRUE(dsn.startsWith('{') && dsn.endsWith('}'));

    dialog->cxButton1->click();
    dialog = open();
    stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // The same DSN shows that the second show found the row and did not make a new one.
    EXPECT_EQ(stored[0].value("DSN").toString(), dsn);
}

TEST_F(ClssSettingTest, AnwendenStoresTrimmedLowerCaseTextsAndAbbrechenNothing)
{
    auto dialog = open();
    // Lower case is applied at once, both for set and for typed text, while the blanks stay in the
    // fields until the texts are stored.
    dialog->cxTextEdit2->setText(QStringLiteral("  My.Gateway.TEST "));
    QTest::keyClicks(dialog->cxTextEdit1, QStringLiteral("WsEvent "));
    EXPECT_EQ(dialog->cxTextEdit2->text(), QStringLiteral("  my.gateway.test "));
    EXPECT_EQ(dialog->cxTextEdit1->text(), QStringLiteral("wsevent "));
    dialog->cxButton2->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->GetApiKey(0), QStringLiteral("https://my.gateway.test/api/clss/anlage/"));
    EXPECT_EQ(dialog->GetChannelKey(0), QStringLiteral("wss://my.gateway.test/wsevent"));

    auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("ApiLink").toString(), QStringLiteral("my.gateway.test"));
    EXPECT_EQ(stored[0].value("Channel").toString(), QStringLiteral("wsevent"));

    // Cancelled edits stay unstored; the next show reads the row again.
    dialog = open();
    EXPECT_EQ(dialog->cxTextEdit2->text(), QStringLiteral("my.gateway.test"));
    EXPECT_EQ(dialog->cxTextEdit1->text(), QStringLiteral("wsevent"));
    dialog->cxTextEdit2->setText(QStringLiteral("other.test"));
    dialog->cxTextEdit1->setText(QStringLiteral("other"));
    dialog->cxButton1->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("ApiLink").toString(), QStringLiteral("my.gateway.test"));
    // Reads the row again into the two strings, which must not hold the cancelled "other.test".
    dialog->CheckEintrag();
    EXPECT_EQ(dialog->strCLSS_API, QStringLiteral("my.gateway.test"));
    EXPECT_EQ(dialog->strCLSS_Channel, QStringLiteral("wsevent"));
}

TEST_F(ClssSettingTest, EmptiedHostFallsBackToTheDefaultAndWithoutOneThereIsNoLink)
{
    auto dialog = open();
    dialog->cxTextEdit2->setText(QStringLiteral("my.gateway.test"));
    dialog->cxButton2->click();
    dialog = open();
    // Blanks only are trimmed to an empty text, which counts as no host and brings the default
    // back.
    dialog->cxTextEdit2->setText(QStringLiteral("   "));
    dialog->cxButton2->click();
    EXPECT_EQ(rows()[0].value("ApiLink").toString(), QString());
    EXPECT_EQ(dialog->GetApiKey(0), QStringLiteral("https://gateway.default.test/api/clss/anlage/"));
    EXPECT_TRUE(dialog->HatApiLink());

    // The row is empty already, so without the default CheckEintrag finds a host in neither place.
    OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kDefaultHostKey), QString());
    dialog->CheckEintrag();
    EXPECT_FALSE(dialog->HatApiLink());
}

TEST_F(ClssSettingTest, DatabaseFailureIsShownAndNothingIsStored)
{
    auto dialog = open();
    QSqlQuery q(app.db());
    // Without the table both the loading and the storing fail, and each has to show its own error
    // dialog.
    ASSERT_TRUE(q.exec(QStringLiteral("Drop table CLSSSeting")));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("Die CLSS Einstellungen konnten nicht"));
        dialog->FormShow();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    EXPECT_EQ(dialog->cxTextEdit2->text(), QStringLiteral("gateway.default.test"));
    {
        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Fehler, QStringLiteral("Die CLSS Einstellungen konnten nicht"));
        dialog->cxTextEdit2->setText(QStringLiteral("neu.test"));
        dialog->cxButton2->click();
        EXPECT_TRUE(dialogs.allAnswered());
    }
    // A failed store leaves the window open with the typed text, and the host in use stays the old
    // one instead of "neu.test".
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->strCLSS_API, QStringLiteral("gateway.default.test"));
}

TEST_F(ClssSettingTest, TokenIsReadProtectedAndNeverStoredInTheRow)
{
    const QString token = QStringLiteral("tok-geheim-4711");
    const QString protectedToken = platform::protectSecret(token);
    ASSERT_FALSE(protectedToken.isEmpty());
    // If protection gave back the plain text, the round trip below would succeed without proving
    // anything.
    ASSERT_NE(protectedToken, token);
    OperatorSettings::setValue(QString::fromLatin1(TFrmCLSS_Setting::kTokenKey), protectedToken);
    EXPECT_EQ(TFrmCLSS_Setting::token(), token);

    auto dialog = open();
    dialog->cxButton2->click();
    // Goes through all columns of all rows, so the token would be found in whichever field it was
    // written to.
    for (const QSqlRecord& row : rows())
        for (int i = 0; i < row.count(); ++i)
            EXPECT_FALSE(row.value(i).toString().contains(token));
    EXPECT_FALSE(dialog->GetApiKey(0).contains(token));
}

// The hub's button opens the one settings window of the program.
TEST(ClssSettingStartup, HubButtonShowsTheSettingsWindowModally)
{
    TempBase base;
    const auto modules = startup::createModules();
    ASSERT_TRUE(FrmCLSS_Setting);
    ASSERT_TRUE(FmEinstellungen->onClssEinstellungen);
    int shown = 0;
    // Set up before the click, because the click returns only after the modal window has closed.
    // The script ends it by returning Rejected.
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(&dialog, FrmCLSS_Setting);
        ++shown;
        return int(QDialog::Rejected);
    });
    FmEinstellungen->show();
    // A click on a disabled button does nothing, so this check gives the clearer failure.
    ASSERT_TRUE(FmEinstellungen->buttonClssEinstellungen()->isEnabled());
    FmEinstellungen->buttonClssEinstellungen()->click();
    FmEinstellungen->hide();
    EXPECT_EQ(shown, 1);
}

}  // namespace

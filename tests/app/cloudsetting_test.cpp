/*
 * Drives the cloud server entry dialog and the list window through their real widgets and checks
 * the dialog's public fields and the CloudServer table afterwards. The fixture publishes both
 * windows through the global pointers, so a list button ends up in the same entry dialog the test
 * fills. Because that dialog runs modally, a ModalScript lambda plays the user while it is open
 * and returns its result; it has to exist before the call or click that opens the dialog. Message
 * boxes are announced beforehand through ScriptedDialogs in the same way.
 */
#include "app/cloudsetting.h"

#include "platform/modal.h"
#include "support/appdatabase.h"
#include "support/scripteddialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTest>

#include "support/modalscript.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using platform::DialogButton;
using platform::DialogKind;

namespace {

// One refusal text for each mandatory field of the entry dialog.
const QString kNameFehlt = QStringLiteral("Sie müssen in den Feld Bezeichnung einen Wert eingeben.");
const QString kApiFehlt = QStringLiteral("Sie müssen in den Feld API Link einen Wert eingeben.");

// The two numbers are variants so that a row can also hold NULL or empty text, which the edit test
// needs.
struct Row {
    QString bez, api, web, admin, mandant;
    QVariant upload, mussInName;
};

// GoogleTest builds a new fixture object for each test, so neither rows nor dialog fields carry
// over from one test to the next.
class CloudSettingTest : public ::testing::Test {
protected:
    // Must run before a list button is pressed, since the list window's buttons work on the entry
    // dialog published here.
    void SetUp() override
    {
        FmCloudDetailSetting = &detail;
        FmCloudSetting = &list;
    }
    // Runs before the members are destroyed, so the globals are null again by the time the windows
    // go away.
    void TearDown() override
    {
        FmCloudSetting = nullptr;
        FmCloudDetailSetting = nullptr;
    }

    // Writes past the dialog, straight into the table, so tests can start from values the dialog
    // itself would not store.
    void addRow(const Row& row)
    {
        QSqlQuery q(app.db());
        q.prepare(QStringLiteral("Insert into CloudServer (DSN, Bezeichnung, ApiLink, WebLink, AdminLink, Mandant, "
                                 "DateiUpload, MussInName) values ('{X}', ?, ?, ?, ?, ?, ?, ?)"));
        // The placeholders are positional: this order must follow the column list after DSN, which
        // has a fixed text in the statement.
        for (const QVariant& v : {QVariant(row.bez), QVariant(row.api), QVariant(row.web), QVariant(row.admin),
                                  QVariant(row.mandant), row.upload, row.mussInName})
            q.addBindValue(v);
        // A failed ASSERT leaves only this helper, not the calling test. It also requires the
        // helper to return void.
        ASSERT_TRUE(q.exec());
    }

    // Reads the table afresh on each call, so call it after the action under test. The order by
    // SatzID lets the tests take index 0 as the row added first.
    QList<QSqlRecord> rows()
    {
        QList<QSqlRecord> result;
        QSqlQuery q(app.db());
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a failed query gives an empty list.
        EXPECT_TRUE(q.exec(QStringLiteral("Select * from CloudServer order by SatzID")));
        while (q.next())
            result << q.record();
        return result;
    }

    // Fills the shown entry dialog and presses "Anwenden".
    static void fillAndApply(TFmCloudDetailSetting& d, const QString& bez, const QString& api, int upload,
                             int mussInName = 0)
    {
        d.editBezeichnung()->setText(bez);
        d.editApiLink()->setText(api);
        // The numbers are list positions: 0 is "Keine", 1 is "FTP" and 2 is "CLOUD".
        d.listeDateiuebertragung()->setCurrentIndex(upload);
        d.listeMussInName()->setCurrentIndex(mussInName);
        // click() runs the connected slots before it returns, so callers can check the outcome on
        // the next line.
        d.buttonAnwenden()->click();
    }

    // Declared first, so the database is there before the two windows are built and is destroyed
    // after them.
    AppDatabase app;
    TFmCloudDetailSetting detail;
    TFmCloudSetting list;
};

// ---- entry dialog ---------------------------------------------------------

TEST_F(CloudSettingTest, ApplyRefusesEmptyNameOrApiLinkAndStaysOpen)
{
    // With both fields empty only the name message is expected, which fixes the order of the
    // checks. The accepted case comes last because the checks after the loop read the values it
    // leaves in the dialog.
    const struct {
        const char* bez;
        const char* api;
        std::optional<QString> message;
    } cases[] = {
        {"", "nord.test", kNameFehlt},
        {"Nord", "", kApiFehlt},
        {"", "", kNameFehlt},
        {"Nord", "nord.test", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bez) + " / " + c.api);
        ScriptedDialogs dialogs;
        // The accepted case announces no message at all.
        if (c.message)
            dialogs.expect(DialogKind::Informationen, *c.message);
        bool openAfterApply = false;
        ModalScript modal([&](QDialog& dialog) {
            dialog.show();
            fillAndApply(detail, QString::fromUtf8(c.bez), QString::fromUtf8(c.api), 2);
            // Noted before the dialog is hidden below; afterwards it would be false in every case.
            openAfterApply = dialog.isVisible();
            dialog.hide();  // the window's own close button
            return dialog.result();
        });
        detail.Neu();
        // A refused apply keeps the dialog open, and closing it then counts as a cancel. An
        // accepted one closes it by itself and clears bAbbruch.
        EXPECT_EQ(openAfterApply, c.message.has_value());
        EXPECT_EQ(detail.bAbbruch, c.message.has_value());
    }
    EXPECT_EQ(detail.strBez, "Nord");
    EXPECT_EQ(detail.strApiLink, "nord.test");
    // No web link was typed: it is taken from the API link, and the tenant gets a fixed value.
    EXPECT_EQ(detail.strWebLink, "nord.test");
    EXPECT_EQ(detail.strMandantID, "brelinka");
}

TEST_F(CloudSettingTest, ApiLinkIsLowerCaseAndNameRuleShowsOnlyForCloud)
{
    EXPECT_EQ(detail.windowTitle(), QStringLiteral("Cloudeinstellungen"));
    EXPECT_TRUE(detail.editApiLink()->placeholderText().contains(QLatin1Char('.')));
    detail.show();
    // Typing and setText are tried separately, as text can reach the field either way; the second
    // also covers an umlaut.
    QTest::keyClicks(detail.editApiLink(), QStringLiteral("Mandant.Servicing.DE"));
    EXPECT_EQ(detail.editApiLink()->text(), "mandant.servicing.de");
    detail.editApiLink()->setText(QStringLiteral("ÄRGER.DE"));
    EXPECT_EQ(detail.editApiLink()->text(), QStringLiteral("ärger.de"));

    QStringList names;
    for (int i = 0; i < detail.listeDateiuebertragung()->count(); ++i)
        names << detail.listeDateiuebertragung()->itemText(i);
    // The order matters as much as the names, since the position is the number that gets stored.
    EXPECT_EQ(names, (QStringList{"Keine", "FTP", "CLOUD"}));
    // Goes away from "CLOUD" and back, so both hiding the list and showing it again are covered.
    for (const int upload : {2, 0, 1, 2}) {
        detail.listeDateiuebertragung()->setCurrentIndex(upload);
        EXPECT_EQ(detail.listeMussInName()->isVisibleTo(&detail), upload == 2) << upload;
    }
    detail.hide();
}

TEST_F(CloudSettingTest, NeuAndZeigeFillTheDialogAndApplyPassesValuesThrough)
{
    int ftpShown = 0;
    // The lambda below calls whatever script holds at that moment, so one ModalScript serves every
    // opening in this test. Assign script before each Neu or Zeige; calling an empty std::function
    // throws.
    std::function<void(TFmCloudDetailSetting&)> script;
    ModalScript modal([&](QDialog& dialog) {
        dialog.show();
        script(detail);
        return dialog.result();
    });

    script = [](TFmCloudDetailSetting& d) {
        EXPECT_TRUE(d.editBezeichnung()->text().isEmpty());
        EXPECT_TRUE(d.editApiLink()->text().isEmpty());
        EXPECT_EQ(d.listeDateiuebertragung()->currentText(), "CLOUD");
        EXPECT_EQ(d.listeMussInName()->currentText(), "Nichts");
        EXPECT_TRUE(d.listeMussInName()->isVisibleTo(&d));
        d.buttonAbbrechen()->click();
    };
    // A leftover from an earlier use; Neu has to clear it even though the dialog is then
    // cancelled.
    detail.strAdminLink = QStringLiteral("alt");
    detail.Neu();
    EXPECT_TRUE(detail.bAbbruch);
    EXPECT_TRUE(detail.strAdminLink.isEmpty());

    script = [](TFmCloudDetailSetting& d) {
        EXPECT_EQ(d.editBezeichnung()->text(), "Nord");
        EXPECT_EQ(d.editApiLink()->text(), "nord.test");
        EXPECT_EQ(d.listeDateiuebertragung()->currentText(), "FTP");
        EXPECT_EQ(d.listeMussInName()->currentText(), "Vertrags Nr.");
        // The name rule is hidden for "FTP" but keeps its value: the 2 handed in is still in
        // iMussInName after the apply.
        EXPECT_FALSE(d.listeMussInName()->isVisibleTo(&d));
        d.buttonAnwenden()->click();
    };
    // "FTP" without a registered FTP dialog: skipped.
    detail.Zeige(QStringLiteral("Nord"), QStringLiteral("nord.test"), QStringLiteral("alt.test"),
                 QStringLiteral("admin.test"), QStringLiteral("T9"), QStringLiteral("anders"), QStringLiteral("1"),
                 QStringLiteral("2"));
    EXPECT_FALSE(detail.bAbbruch);
    // Not everything handed in comes back: the old web link gives way to the API link, the tenant
    // is replaced and the technician ID ends up empty, while the admin link passes through
    // unchanged.
    EXPECT_EQ(detail.strWebLink, "nord.test");
    EXPECT_EQ(detail.strAdminLink, "admin.test");
    EXPECT_EQ(detail.strMandantID, "brelinka");
    EXPECT_TRUE(detail.strTechnikerID.isEmpty());
    EXPECT_EQ(detail.iDatenUpLoad, 1);
    EXPECT_EQ(detail.iMussInName, 2);

    // The FTP dialog is shown on apply only for "FTP".
    detail.onFtpEinstellungen = [&ftpShown] { ++ftpShown; };
    for (const auto& [upload, shown] : {std::pair{"1", 1}, std::pair{"2", 0}, std::pair{"0", 0}}) {
        script = [](TFmCloudDetailSetting& d) { d.buttonAnwenden()->click(); };
        // Reset on each pass, so the count belongs to a single apply.
        ftpShown = 0;
        detail.Zeige(QStringLiteral("Nord"), QStringLiteral("nord.test"), {}, {}, {}, {}, QLatin1String(upload),
                     QStringLiteral("0"));
        EXPECT_EQ(ftpShown, shown) << upload;
    }

    // Values outside the lists show as their first entry.
    script = [](TFmCloudDetailSetting& d) {
        // "7" is a number beyond the list and "x" is no number at all; both must end at position 0
        // rather than leave the list without a selection.
        EXPECT_EQ(d.listeDateiuebertragung()->currentIndex(), 0);
        EXPECT_EQ(d.listeMussInName()->currentIndex(), 0);
        d.buttonAbbrechen()->click();
    };
    detail.Zeige(QStringLiteral("Nord"), QStringLiteral("nord.test"), {}, {}, {}, {}, QStringLiteral("7"),
                 QStringLiteral("x"));
    EXPECT_TRUE(detail.bAbbruch);
}

// ---- list window ----------------------------------------------------------

TEST_F(CloudSettingTest, EmptyListHasNothingToEditOrRemove)
{
    // Announced in the order of the clicks below. No ModalScript is set up, as neither button
    // should get as far as the entry dialog.
    ScriptedDialogs dialogs;
    dialogs.expect(DialogKind::Informationen, QStringLiteral("Keine Daten zum bearbeiten vorhanden."))
        .expect(DialogKind::Informationen, QStringLiteral("Keine Daten zum entfernen vorhanden."));
    list.show();
    EXPECT_EQ(list.zeilen(), 0);
    list.buttonBearbeiten()->click();
    list.buttonEntfernen()->click();
    list.hide();
}

TEST_F(CloudSettingTest, HinzufuegenAppendsAnAppliedServerOnly)
{
    list.show();
    // Cancels first and applies second, so a single stored row at the end shows that the cancelled
    // round added nothing.
    for (const bool apply : {false, true}) {
        ModalScript modal([&](QDialog& dialog) {
            dialog.show();
            if (apply)
                fillAndApply(detail, QStringLiteral("Nord"), QStringLiteral("nord.test"), 0);
            else
                detail.buttonAbbrechen()->click();
            return dialog.result();
        });
        list.buttonHinzufuegen()->click();
    }
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].value("Bezeichnung").toString(), "Nord");
    EXPECT_EQ(stored[0].value("ApiLink").toString(), "nord.test");
    EXPECT_EQ(stored[0].value("WebLink").toString(), "nord.test");
    EXPECT_EQ(stored[0].value("Mandant").toString(), "brelinka");
    EXPECT_EQ(stored[0].value("DateiUpload").toInt(), 0);
    EXPECT_EQ(stored[0].value("MussInName").toInt(), 0);
    EXPECT_EQ(stored[0].value("DSN").toString().size(), 38);

    // The grid shows the name only.
    ASSERT_EQ(list.zeilen(), 1);
    // Hidden columns are still part of the model, so the visible ones are counted here instead of
    // relying on columnCount.
    int shownColumns = 0;
    for (int c = 0; c < list.grid()->model()->columnCount(); ++c) {
        if (list.grid()->isColumnHidden(c))
            continue;
        ++shownColumns;
        EXPECT_EQ(list.grid()->model()->headerData(c, Qt::Horizontal).toString(), "Bezeichnung");
        EXPECT_EQ(list.grid()->model()->index(0, c).data().toString(), "Nord");
    }
    EXPECT_EQ(shownColumns, 1);
    list.hide();
}

TEST_F(CloudSettingTest, BearbeitenStoresZeroInEmptyNumbersEvenWhenCancelled)
{
    addRow({"Erster", "erster.test", "erster.test", "", "brelinka", 1, 1});
    // The second row has NULL as upload and empty text as name rule, the two kinds of missing
    // number. The first row holds 1 in both, so a change to the wrong row would show.
    addRow({"Zweiter", "zweiter.test", "zweiter.test", "admin.test", "brelinka", QVariant(), QStringLiteral("")});
    list.show();
    // Rows count from 0, so this selects the second server.
    list.setzeAktuelleZeile(1);
    ModalScript modal([&](QDialog& dialog) {
        EXPECT_EQ(detail.editBezeichnung()->text(), "Zweiter");
        // The missing upload already shows as "Keine" while the dialog is open.
        EXPECT_EQ(detail.listeDateiuebertragung()->currentText(), "Keine");
        detail.buttonAbbrechen()->click();
        return dialog.result();
    });
    list.buttonBearbeiten()->click();

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2);
    // Checked apart from the number, because toInt gives 0 for NULL as well.
    EXPECT_FALSE(stored[1].value("DateiUpload").isNull());
    EXPECT_EQ(stored[1].value("DateiUpload").toInt(), 0);
    // Compared as text for the same reason: empty text would also convert to 0.
    EXPECT_EQ(stored[1].value("MussInName").toString(), "0");
    EXPECT_EQ(stored[1].value("Bezeichnung").toString(), "Zweiter");
    EXPECT_EQ(stored[0].value("DateiUpload").toInt(), 1);
    EXPECT_EQ(stored[0].value("MussInName").toInt(), 1);
    list.hide();
}

TEST_F(CloudSettingTest, BearbeitenWritesTheCurrentRowWithBoundValues)
{
    addRow({"Erster", "erster.test", "erster.test", "", "brelinka", 0, 0});
    // Web link and tenant differ from what an apply writes, so the checks below can tell a
    // rewritten column from one left alone.
    addRow({"Zweiter", "zweiter.test", "alt.test", "admin.test", "anders", 1, 0});
    // Holds both quote characters and a statement separator. The name has to come back unchanged,
    // which works only if it reaches the database as a bound value and not as part of the SQL
    // text.
    const QString name = QStringLiteral("O'Brien\"; Drop table CloudServer; --");
    list.show();
    list.setzeAktuelleZeile(1);
    ModalScript modal([&](QDialog& dialog) {
        dialog.show();
        EXPECT_EQ(detail.editApiLink()->text(), "zweiter.test");
        fillAndApply(detail, name, QStringLiteral("neu.test"), 2, 1);
        return dialog.result();
    });
    list.buttonBearbeiten()->click();

    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].value("Bezeichnung").toString(), "Erster");
    EXPECT_EQ(stored[0].value("ApiLink").toString(), "erster.test");
    EXPECT_EQ(stored[1].value("Bezeichnung").toString(), name);
    EXPECT_EQ(stored[1].value("ApiLink").toString(), "neu.test");
    // The old web link and tenant are overwritten by the apply, while the admin link, which the
    // dialog only carries along, stays as it was.
    EXPECT_EQ(stored[1].value("WebLink").toString(), "neu.test");
    EXPECT_EQ(stored[1].value("AdminLink").toString(), "admin.test");
    EXPECT_EQ(stored[1].value("Mandant").toString(), "brelinka");
    EXPECT_EQ(stored[1].value("DateiUpload").toInt(), 2);
    EXPECT_EQ(stored[1].value("MussInName").toInt(), 1);
    // The grid must show the new name in the same row, with the current cell still in the name
    // column.
    EXPECT_EQ(list.grid()->model()->index(1, list.grid()->currentIndex().column()).data().toString(), name);
    list.hide();
}

TEST_F(CloudSettingTest, EntfernenAsksAndDeletesTheCurrentRowOnJa)
{
    addRow({"Erster", "erster.test", "erster.test", "", "brelinka", 0, 0});
    addRow({"Zweiter", "zweiter.test", "zweiter.test", "", "brelinka", 0, 0});
    list.show();
    list.setzeAktuelleZeile(1);
    {
        // Each block limits its announced answer to one click, so the "Nein" cannot be left over
        // for the second question.
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen sie diesen Eintrag entfernen?"),
                       DialogButton::Nein);
        list.buttonEntfernen()->click();
    }
    // After "Nein" both rows must still be there.
    EXPECT_EQ(rows().size(), 2);
    {
        ScriptedDialogs dialogs;
        dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("Wollen sie diesen Eintrag entfernen?"),
                       DialogButton::Ja);
        list.buttonEntfernen()->click();
    }
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1);
    // The first row survives, so the delete went by the current row and not by the top of the
    // list.
    EXPECT_EQ(stored[0].value("Bezeichnung").toString(), "Erster");
    EXPECT_EQ(list.zeilen(), 1);
    list.hide();
}

}  // namespace

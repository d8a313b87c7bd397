// The standard dialogs in German, and the file choosers under a caption
// naming the file wanted.
#include "program/startup.h"
#include "support/modalscript.h"
#include "support/tempbase.h"
#include "workflow/dateiupload.h"
#include "workflow/report.h"
#include "workflow/transfer.h"

#include <QApplication>
#include <QAction>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(QtTexts, StandardDialogsSpeakGermanAndEveryChooserNamesItsFile)
{
    // The German label checks further down rest on these translations, so a failed load ends the
    // test here.
    ASSERT_TRUE(startup::loadQtTranslations(*qApp));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    TempBase base;
    QStringList captions;
    // The handler runs for each modal dialog. Triggering the export action in the preview opens
    // the PDF chooser while the preview is still being handled, so the handler is entered a second
    // time.
    ModalScript modal([&](QDialog& dialog) {
        if (qobject_cast<QPrintPreviewDialog*>(&dialog)) {
            for (QAction* action : dialog.findChildren<QAction*>())
                if (action->text() == ReportTemplate::exportCaption(QStringLiteral("PDF")))
                    action->trigger();
            return int(QDialog::Rejected);
        }
        auto* chooser = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(chooser, nullptr) << dialog.metaObject()->className();
        // EXPECT_NE does not stop the handler, so a dialog of another kind is rejected here before
        // its null chooser pointer can be used.
        if (!chooser)
            return int(QDialog::Rejected);
        captions << chooser->windowTitle();
        EXPECT_EQ(chooser->labelText(QFileDialog::LookIn), QStringLiteral("Suchen in:"));
        EXPECT_EQ(chooser->labelText(QFileDialog::Reject), QStringLiteral("Abbrechen"));
        return int(QDialog::Rejected);
    });

    // The document upload's "Datei" button.
    TFmDatei_UpLoad upload;
    upload.btnDatei->click();
    // The panel's data file at the end of a maintenance.
    LadeDateiCloud(WartungsZeile{});
    // A report's export from its preview.
    ReportTemplate::load(QStringLiteral(":/reports/Melder_Ausgeloest.fr3")).showPreview({}, {});

    // Comparing the whole list checks the order and the number of choosers too. The third caption
    // takes the report's file name without its folder and ".fr3".
    EXPECT_EQ(
        captions,
        (QStringList{QStringLiteral("Dokument für die Cloud wählen"), QStringLiteral("Datendatei der Zentrale wählen"),
                     QStringLiteral("Melder_Ausgeloest als PDF-Datei speichern")}));
}

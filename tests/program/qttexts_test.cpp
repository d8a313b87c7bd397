// The standard dialogs in German, and the file choosers under a caption
// naming the file wanted.
#include "program/startup.h"
#include "support/modalscript.h"
#include "support/tempbase.h"
#include "workflow/dateiupload.h"
#include "workflow/transfer.h"

#include <QApplication>
#include <QFileDialog>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(QtTexts, StandardDialogsSpeakGermanAndEveryChooserNamesItsFile)
{
    ASSERT_TRUE(startup::loadQtTranslations(*qApp));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    TempBase base;
    QStringList captions;
    ModalScript modal([&](QDialog& dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(chooser, nullptr) << dialog.metaObject()->className();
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

    EXPECT_EQ(captions, (QStringList{QStringLiteral("Dokument für die Cloud wählen"),
                                     QStringLiteral("Datendatei der Zentrale wählen")}));
}

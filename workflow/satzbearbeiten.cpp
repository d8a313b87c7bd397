/*
 * Lets the user edit one detector row in a modal dialog and hands the result back through members.
 * Zeige fills the edits, keeps the old detector and text for the log and returns once the dialog
 * has closed. Bearbeite then reads bAbbruch to choose between the values that Speichern stored and
 * nothing. Speichern also writes the change into the hidden memo, from which SchreibeBMALog takes
 * its lines.
 */
#include "workflow/satzbearbeiten.h"

#include "platform/modal.h"
#include "workflow/logwindow.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

TFmSatzBearbeiten* FmSatzBearbeiten = nullptr;

TFmSatzBearbeiten::TFmSatzBearbeiten(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Satz bearbeiteb"));

    edGruppe = new QLineEdit(this);
    edMelder = new QLineEdit(this);
    edMelderText = new QLineEdit(this);
    // The texts are stored in columns of 40 characters.
    for (QLineEdit* edit : {edGruppe, edMelder, edMelderText})
        edit->setMaxLength(40);

    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    btnSpeichern = new QPushButton(QStringLiteral("Speichern"), this);
    // Without this, Enter in one of the edits would press a button, since push buttons in a
    // QDialog are auto-default.
    btnAbbrechen->setAutoDefault(false);
    btnSpeichern->setAutoDefault(false);

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    cxMemo1->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Gruppe"), edGruppe);
    form->addRow(QStringLiteral("Melder"), edMelder);
    form->addRow(QStringLiteral("Meldertext"), edMelderText);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAbbrechen);
    buttons->addWidget(btnSpeichern);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(cxMemo1);
    layout->addLayout(buttons);

    connect(btnSpeichern, &QPushButton::clicked, this, &TFmSatzBearbeiten::Speichern);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TFmSatzBearbeiten::Abbrechen);
}

TFmSatzBearbeiten::~TFmSatzBearbeiten()
{
    // Only the instance the global points to clears it, so destroying another editor leaves the
    // pointer usable.
    if (FmSatzBearbeiten == this)
        FmSatzBearbeiten = nullptr;
}

void TFmSatzBearbeiten::Zeige(const QString& sSatzDSN, const QString& sGruppe, const QString& sMelder,
                              const QString& sMelderText)
{
    edGruppe->setText(sGruppe);
    edMelder->setText(sMelder);
    edMelderText->setText(sMelderText);
    strSatzDSN = sSatzDSN;
    strAltMelderText = sMelderText;
    strAltMelderNr = sMelder;
    // Preset to cancelled because Esc and the window's close button end the dialog through
    // QDialog::reject, without passing through Abbrechen.
    bAbbruch = true;
    // The dialog can be shown again, so the memo starts empty and each log holds one edit only.
    cxMemo1->clear();
    edGruppe->setFocus();
    platform::execModal(*this);
}

std::optional<TFmWartung::SatzAenderung> TFmSatzBearbeiten::Bearbeite(const QString& sSatzDSN, const QString& sGruppe,
                                                                      const QString& sMelder,
                                                                      const QString& sMelderText)
{
    Zeige(sSatzDSN, sGruppe, sMelder, sMelderText);
    // After a cancel the str members still hold the values of an earlier save, so bAbbruch must be
    // tested before they are read.
    if (bAbbruch)
        return std::nullopt;
    return TFmWartung::SatzAenderung{strGruppe, strMelder, strMelderText};
}

void TFmSatzBearbeiten::Speichern()
{
    const QDateTime when = clock ? clock() : QDateTime::currentDateTime();
    cxMemo1->appendPlainText(when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    cxMemo1->appendPlainText(QStringLiteral("Satz ID  : ") + strSatzDSN);
    cxMemo1->appendPlainText(QStringLiteral("Gruppe   : ") + edGruppe->text());
    cxMemo1->appendPlainText(QStringLiteral("Melder   : ") + edMelder->text());
    cxMemo1->appendPlainText(QStringLiteral("Text neu : ") + edMelderText->text());
    cxMemo1->appendPlainText(QStringLiteral("Text alt : ") + strAltMelderText);
    cxMemo1->appendPlainText(QStringLiteral("Meld neu : ") + edMelder->text());
    cxMemo1->appendPlainText(QStringLiteral("Meld alt : ") + strAltMelderNr);
    // Reads the memo, so it has to follow the lines appended above; its result does not affect
    // whether the edit is accepted.
    SchreibeBMALog();
    strMelderText = edMelderText->text();
    strMelder = edMelder->text();
    strGruppe = edGruppe->text();
    bAbbruch = false;
    accept();
}

void TFmSatzBearbeiten::Abbrechen()
{
    bAbbruch = true;
    reject();
}

bool TFmSatzBearbeiten::SchreibeBMALog()
{
    QStringList lines;
    // Even an empty document has one text block; without this test an empty memo would yield one
    // blank line instead of an empty list.
    if (!cxMemo1->document()->isEmpty()) {
        for (QTextBlock block = cxMemo1->document()->begin(); block.isValid(); block = block.next())
            lines << block.text();
    }
    return LogWindow::saveLines(lines, QStringLiteral("SatzLog"));
}

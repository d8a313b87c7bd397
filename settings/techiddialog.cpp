/*
 * Asks for a technician id and leaves the answer in sTechID and bAbbruch for the caller to read
 * after the dialog has closed. Each showing starts as cancelled with an empty id, and Anwenden
 * alone changes that. Escape and the close box go through Abbrechen like its button, so they too
 * ask for confirmation while the edit is empty.
 */
#include "settings/techiddialog.h"

#include "app/mainwindow.h"
#include "platform/dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFmTechIDDialog* FmTechIDDialog = nullptr;

TFmTechIDDialog::TFmTechIDDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Geben sie Ihre Techniker ID ein"));
    edTechID = new QLineEdit(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Techniker ID"), edTechID);

    btnAnwenden = new QPushButton(QStringLiteral("Anwenden"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    for (QPushButton* button : {btnAnwenden, btnAbbrechen})
        button->setAutoDefault(false);
    connect(btnAnwenden, &QPushButton::clicked, this, &TFmTechIDDialog::Anwenden);
    connect(btnAbbrechen, &QPushButton::clicked, this, &TFmTechIDDialog::Abbrechen);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAnwenden);
    buttons->addWidget(btnAbbrechen);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

void TFmTechIDDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    FormShow();
}

void TFmTechIDDialog::FormShow()
{
    // Cancelled is the starting point, so a caller that finds bAbbruch false knows an id was
    // taken.
    bAbbruch = true;
    sTechID.clear();
    edTechID->clear();
}

void TFmTechIDDialog::Anwenden()
{
    if (edTechID->text().isEmpty()) {
        platform::showMessage(
            platform::DialogKind::Informationen,
            QStringLiteral("Sie müssen eine Technik ID eingeben ansonsten sind keine Wartungen möglich."), this);
        return;
    }
    // Both results are set before accept, which ends the dialog and lets the caller go on.
    bAbbruch = false;
    sTechID = edTechID->text();
    accept();
}

void TFmTechIDDialog::Abbrechen()
{
    // Text in the edit skips the question. For an empty edit any answer but Ja returns early.
    if (edTechID->text().isEmpty()
        && platform::showMessage(platform::DialogKind::Bestaetigen,
                                 QStringLiteral("Sie müssen eine Technik ID eingeben ansonsten sind keine Wartungen "
                                                "möglich, wollen sie wirklich abbrechen?"),
                                 this)
            != platform::DialogButton::Ja)
        return;
    bAbbruch = true;
    // The base class has to be named: a plain reject() would reach the override below, which calls
    // Abbrechen again without end.
    QDialog::reject();
}

// Escape and the close box take the way of "Abbrechen".
void TFmTechIDDialog::reject() { Abbrechen(); }

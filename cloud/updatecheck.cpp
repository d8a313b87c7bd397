/*
 * Asks the user whether to install a newer program version. The constructor builds the labels and
 * the two buttons once, and Zeige fills in the versions, centres the dialog and runs it. The
 * button handlers leave the answer in bUpdateDurchFuehrenJN, which the caller reads once Zeige has
 * returned.
 */
#include "cloud/updatecheck.h"

#include "platform/modal.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFmUpdateCheck* FmUpdateCheck = nullptr;

TFmUpdateCheck::TFmUpdateCheck(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Neue Version"));
    // No title-bar buttons: the dialog is answered with one of its own.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    lbHinweis = new QLabel(QStringLiteral("Es ist eine neue Version verfügbar !"), this);
    lbAppVersion = new QLabel(this);
    lbUpdVersion = new QLabel(this);
    // Plain text shows the version strings literally, even if they contain characters Qt would
    // take for markup.
    for (QLabel* label : {lbHinweis, lbAppVersion, lbUpdVersion})
        label->setTextFormat(Qt::PlainText);
    btnUpdate = new QPushButton(QStringLiteral("Update"), this);
    btnJetztNicht = new QPushButton(QStringLiteral("Jetzt nicht"), this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnUpdate);
    buttons->addWidget(btnJetztNicht);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbHinweis);
    layout->addWidget(lbAppVersion);
    layout->addWidget(lbUpdVersion);
    layout->addLayout(buttons);

    connect(btnUpdate, &QPushButton::clicked, this, [this] {
        bUpdateDurchFuehrenJN = true;
        accept();
    });
    connect(btnJetztNicht, &QPushButton::clicked, this, [this] {
        bUpdateDurchFuehrenJN = false;
        reject();
    });
}

void TFmUpdateCheck::Zeige(const QString& sApp_Vers, const QString& sFtpVers)
{
    // Reset before each showing: Esc rejects the dialog without passing through a button handler
    // and must read as "no", even after an earlier "yes".
    bUpdateDurchFuehrenJN = false;
    lbAppVersion->setText(QStringLiteral("Version auf den PC ") + sApp_Vers);
    lbUpdVersion->setText(QStringLiteral("Verfügbare Version ") + sFtpVers);
    // Resize before centring, because rect() below must already fit the new texts.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    platform::execModal(*this);
}

/*
 * Opens the individual settings dialogs from a grid of buttons. Five handlers read a global dialog
 * pointer at the moment of the click, so those dialogs may be created after this one; a null
 * pointer leads to a log warning and nothing else. The sixth calls the function in
 * onClssEinstellungen instead. All of them start their dialog through laufeGeschuetzt, which turns
 * a platform::Error into a message box.
 */
#include "settings/einstellungen.h"

#include "settings/backuplist.h"
#include "settings/schnittstellesetup.h"
#include "settings/technikersetup.h"

#include "app/cloudsetting.h"
#include "app/mainwindow.h"
#include "app/proxysetting.h"
#include "cloud/tokenlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"

#include <QGridLayout>
#include <QLoggingCategory>
#include <QPushButton>

TFmEinstellungen* FmEinstellungen = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcEinstellungen, "brelinka.settings")

QPushButton* knopf(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Keeps Enter from opening whichever settings dialog happens to have the default button.
    button->setAutoDefault(false);
    button->setMinimumSize(180, 48);
    return button;
}

}  // namespace

TFmEinstellungen::TFmEinstellungen(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Einstellungen"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_btnTechniker = knopf(QStringLiteral("Techniker"), this);
    m_btnSchnittstelle = knopf(QStringLiteral("Schnittstelle"), this);
    m_btnCloud = knopf(QStringLiteral("Cloudeinstellungen"), this);
    m_btnProxy = knopf(QStringLiteral("Proxyeinstellungen"), this);
    m_btnBackup = knopf(QStringLiteral("Backupliste"), this);
    m_btnClss = knopf(QStringLiteral("CLSS Einstellungen "), this);
    connect(m_btnTechniker, &QPushButton::clicked, this, &TFmEinstellungen::TechnikerClick);
    connect(m_btnSchnittstelle, &QPushButton::clicked, this, &TFmEinstellungen::SchnittstelleClick);
    connect(m_btnCloud, &QPushButton::clicked, this, &TFmEinstellungen::CloudeinstellungenClick);
    connect(m_btnProxy, &QPushButton::clicked, this, &TFmEinstellungen::ProxyeinstellungenClick);
    connect(m_btnBackup, &QPushButton::clicked, this, &TFmEinstellungen::BackuplisteClick);
    connect(m_btnClss, &QPushButton::clicked, this, &TFmEinstellungen::ClssEinstellungenClick);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_btnTechniker, 0, 0);
    layout->addWidget(m_btnSchnittstelle, 0, 1);
    layout->addWidget(m_btnCloud, 1, 0);
    layout->addWidget(m_btnProxy, 1, 1);
    layout->addWidget(m_btnBackup, 2, 0);
    layout->addWidget(m_btnClss, 2, 1);
    // The callback cannot have been assigned yet during construction; showEvent sets the real
    // state.
    m_btnClss->setEnabled(false);
}

void TFmEinstellungen::Zeige() { platform::execModal(*this); }

void TFmEinstellungen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    for (QPushButton* button : {m_btnTechniker, m_btnSchnittstelle, m_btnCloud, m_btnProxy, m_btnBackup})
        button->setEnabled(true);
    // Evaluated on each show, so a callback assigned while the window is open enables the button
    // at the next showing.
    m_btnClss->setEnabled(bool(onClssEinstellungen));
    if (FmMain && FmMain->isVisible())
        move(FmMain->frameGeometry().center() - rect().center());
}

// The handlers run as slots, and Qt does not support exceptions travelling through its signal
// delivery, so a platform::Error has to end here. The hub stays open afterwards and its other
// buttons remain usable.
void TFmEinstellungen::laufeGeschuetzt(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFmEinstellungen::TechnikerClick()
{
    // A missing FmTokenLib is treated like push being switched off. This test comes before the one
    // for the dialog, so the user gets an explanation even if the dialog does not exist either.
    if (!FmTokenLib || !FmTokenLib->boolPushJN) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Push Nachrichten sind nicht in der Brelinka freigeschaltet."), this);
        return;
    }
    if (!FmTechnikerSetup) {
        qCWarning(lcEinstellungen) << "no technician settings dialog";
        return;
    }
    laufeGeschuetzt([] { FmTechnikerSetup->Zeige(); });
}

void TFmEinstellungen::SchnittstelleClick()
{
    if (!FmSchnittstelleSetup) {
        qCWarning(lcEinstellungen) << "no serial-port dialog";
        return;
    }
    laufeGeschuetzt([] { FmSchnittstelleSetup->Zeige(); });
}

void TFmEinstellungen::CloudeinstellungenClick()
{
    if (!FmCloudSetting) {
        qCWarning(lcEinstellungen) << "no cloud-server list";
        return;
    }
    // This dialog is run through execModal directly, where the other handlers call the dialog's
    // own Zeige().
    laufeGeschuetzt([] { platform::execModal(*FmCloudSetting); });
}

void TFmEinstellungen::ProxyeinstellungenClick()
{
    if (!FrmProxySetting) {
        qCWarning(lcEinstellungen) << "no proxy dialog";
        return;
    }
    // The order matters: SetzeWerte and FolgeSystemProxy run after Zeige has returned. If one of
    // the calls throws, those after it are skipped and the error is shown.
    laufeGeschuetzt([] {
        FrmProxySetting->Zeige();
        FrmProxySetting->SetzeWerte();
        TFrmProxySetting::FolgeSystemProxy();
    });
}

void TFmEinstellungen::BackuplisteClick()
{
    if (!FmBackupList) {
        qCWarning(lcEinstellungen) << "no backup list";
        return;
    }
    laufeGeschuetzt([] { FmBackupList->Zeige(); });
}

void TFmEinstellungen::ClssEinstellungenClick()
{
    // The method is public and so can be called while the button is disabled. Invoking an empty
    // std::function would throw std::bad_function_call, which laufeGeschuetzt does not catch.
    if (onClssEinstellungen)
        laufeGeschuetzt(onClssEinstellungen);
}

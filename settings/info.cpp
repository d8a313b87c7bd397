/*
 * Displays program and login details in selectable labels and offers an update check and a browser
 * download. FormShow reads the technician, version and rights from the global libraries on each
 * show, while the two server labels keep what SetzeAdressen last gave them. The update check works
 * through the callbacks in updater, so the dialog knows nothing of how versions are fetched or
 * installed. The download button's state and its click both rely on hostDownloadAdresse, so one
 * rule decides for both.
 */
#include "settings/info.h"

#include "app/mainwindow.h"
#include "app/operatorsettings.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/httpsupdate.h"
#include "platform/dialogs.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

TFmInfo* FmInfo = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcInfo, "brelinka.info")

QString aktiviert(bool an) { return an ? QStringLiteral("aktiviert") : QStringLiteral("nicht aktiviert"); }

}  // namespace

TFmInfo::TFmInfo(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Info"));

    auto* form = new QFormLayout;
    // Adds one captioned row to the form and returns its value label, which the caller keeps in a
    // member for later filling.
    auto wert = [this, form](const QString& beschriftung) {
        auto* label = new QLabel(this);
        // By default QLabel guesses whether a text is rich text; with PlainText a value containing
        // something like <b> appears literally.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(beschriftung, label);
        return label;
    };
    lbTechnikerID = wert(QStringLiteral("Techniker ID"));
    lbAppVersion = wert(QStringLiteral("App Version"));
    lbCloudServer = wert(QStringLiteral("Cloud Server"));
    lbUpdateServer = wert(QStringLiteral("Update Server"));
    lbAppNutzung = wert(QStringLiteral("App Nutzung"));
    lbEmaNutzung = wert(QStringLiteral("EMA Nutzung"));

    btnUpdates = new QPushButton(QStringLiteral("Auf Updates prüfen"), this);
    btnTeamviewer = new QPushButton(QStringLiteral("Teamviewer Host laden"), this);
    btnZurueck = new QPushButton(QStringLiteral("Zurück"), this);
    for (QPushButton* button : {btnUpdates, btnTeamviewer, btnZurueck})
        button->setAutoDefault(false);
    connect(btnUpdates, &QPushButton::clicked, this, &TFmInfo::AufUpdatesPruefen);
    connect(btnTeamviewer, &QPushButton::clicked, this, &TFmInfo::TeamviewerHostLaden);
    connect(btnZurueck, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnUpdates);
    buttons->addWidget(btnTeamviewer);
    buttons->addStretch(1);
    buttons->addWidget(btnZurueck);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void TFmInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (FmMain)
        move(FmMain->frameGeometry().center() - rect().center());
    FormShow();
}

void TFmInfo::FormShow()
{
    // A library that does not exist yields an empty text here and "nicht aktiviert" for the rights
    // below, so the dialog can be shown without either.
    lbTechnikerID->setText(FmTechnikerLib ? FmTechnikerLib->strTechnikerNr : QString());
    lbAppVersion->setText(FmSystemLib ? FmSystemLib->strAppVersion : QString());
    lbAppNutzung->setText(aktiviert(FmSystemLib && FmSystemLib->bUseApp_JN));
    // Only the exact value 1 counts as activated; 0, 2 or -1 all read "nicht aktiviert".
    lbEmaNutzung->setText(aktiviert(FmSystemLib && FmSystemLib->itEMA_1_JN == 1));
    // The setting is read again on every show, so a changed address takes effect without a
    // restart.
    btnTeamviewer->setEnabled(!hostDownloadAdresse().isEmpty());
}

void TFmInfo::SetzeAdressen(const QString& cloudServer, const QString& updateServer)
{
    lbCloudServer->setText(cloudServer);
    lbUpdateServer->setText(updateServer);
}

void TFmInfo::AufUpdatesPruefen()
{
    // The updater's callback has priority, then the program's own version; with neither, the
    // comparison gets an empty text.
    const QString lokal = updater.lokaleVersion ? updater.lokaleVersion()
        : FmSystemLib                           ? FmSystemLib->strAppVersion
                                                : QString();
    const QString angeboten = updater.angeboteneVersion ? updater.angeboteneVersion() : QString();
    if (TFrmHttpsUpdate::CheckOnlineVersion(lokal, angeboten) && updater.frage) {
        if (updater.frage(lokal, angeboten) && updater.starteUpdate)
            updater.starteUpdate();
        // Returning here also covers a declined update, so refusing is not followed by the message
        // that the current version is installed.
        return;
    }
    platform::showMessage(platform::DialogKind::Informationen,
                          QStringLiteral("Auf ihren PC ist die aktuelle Version installiert."), this);
}

QUrl TFmInfo::hostDownloadAdresse()
{
    const QString text =
        OperatorSettings::value(QString::fromLatin1(OperatorSettings::kSupportHostDownload)).toString().trimmed();
    // An address that is not set is a normal state and gives no warning, unlike a malformed one
    // below.
    if (text.isEmpty())
        return {};
    // Strict parsing rejects faulty input, where Qt's tolerant mode would try to repair it.
    const QUrl adresse(text, QUrl::StrictMode);
    const QString schema = adresse.scheme().toLower();
    // Validity alone is not enough: "support/host.exe" parses as a valid relative address but has
    // neither host nor scheme. The scheme test keeps file paths and other protocols from reaching
    // the desktop's URL handler.
    if (!adresse.isValid() || adresse.host().isEmpty() || (schema != u"https" && schema != u"http")) {
        qCWarning(lcInfo) << OperatorSettings::kSupportHostDownload << "is no http or https address:" << text;
        return {};
    }
    return adresse;
}

void TFmInfo::TeamviewerHostLaden()
{
    // Read again instead of relying on the button's state, since the setting may have changed
    // since FormShow and the method can be called directly.
    const QUrl adresse = hostDownloadAdresse();
    if (adresse.isEmpty())
        return;
    // The result tells whether the desktop accepted the request, not whether the download
    // succeeded.
    if (!QDesktopServices::openUrl(adresse))
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Der Browser konnte nicht gestartet werden: ") + adresse.toString(), this);
}

/*
 * Drives the simulator dialog for push messages: it fills in a sample event, passes it to the
 * shared push module FrmFirebase_Lib and blocks further sends until that one has ended.
 * SendenClick sets m_sendet, picks the route by clearing or looking up the module's device token,
 * and starts the non-blocking send. The completion callback leads to sendeFertig, which releases
 * the button again.
 */
#include "cloud/firebasesimu.h"

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/firebase_lib.h"

#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

TFrmFirebaseSimu* FrmFirebaseSimu = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcSimu, "brelinka.push.simu")

}  // namespace

TFrmFirebaseSimu::TFrmFirebaseSimu(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Firebase Simulator"));
    edTechnikerNr = new QLineEdit(this);
    edMelderNr = new QLineEdit(this);
    edGruppe = new QLineEdit(this);
    edMeldertext = new QLineEdit(this);
    cbMessageart = new QComboBox(this);
    cbMessageart->addItems({QStringLiteral("Direkt"), QStringLiteral("Klassisch")});
    btnSenden = new QPushButton(QStringLiteral("Senden"), this);
    btnZurueck = new QPushButton(QStringLiteral("Zurück"), this);
    btnProtokoll = new QPushButton(QStringLiteral("Firebaseprotokoll"), this);
    // onProtokoll is not assigned yet at this point; FormShow enables the button once a handler
    // exists.
    btnProtokoll->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Techniker Nr."), edTechnikerNr);
    form->addRow(QStringLiteral("Melder Nr."), edMelderNr);
    form->addRow(QStringLiteral("Gruppe."), edGruppe);
    form->addRow(QStringLiteral("Meldertext"), edMeldertext);
    form->addRow(QStringLiteral("Messageart"), cbMessageart);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addWidget(btnProtokoll);
    knoepfe->addStretch();
    knoepfe->addWidget(btnSenden);
    knoepfe->addWidget(btnZurueck);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(knoepfe);

    connect(btnSenden, &QPushButton::clicked, this, &TFrmFirebaseSimu::SendenClick);
    connect(btnZurueck, &QPushButton::clicked, this, &QDialog::reject);
    // The handler is looked up at the click, so it may be assigned or replaced after construction.
    connect(btnProtokoll, &QPushButton::clicked, this, [this] {
        if (onProtokoll)
            onProtokoll();
    });
}

void TFrmFirebaseSimu::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Overwrites whatever was typed before, since showEvent runs it at each show event.
void TFrmFirebaseSimu::FormShow()
{
    cbMessageart->setCurrentIndex(kDirekt);
    edTechnikerNr->setText(FmSystemLib ? FmSystemLib->strTechnikerNr : QString());
    edMelderNr->setText(QStringLiteral("10"));
    edGruppe->setText(QStringLiteral("12"));
    edMeldertext->setText(QStringLiteral("Fenster auf"));
    btnProtokoll->setEnabled(bool(onProtokoll));
    // The window can be closed and shown again during a push, so the button follows m_sendet
    // instead of simply being enabled.
    btnSenden->setEnabled(!m_sendet);
}

void TFrmFirebaseSimu::SendenClick()
{
    // Covers direct calls too, which the disabled button does not stop.
    if (m_sendet)
        return;
    // Leaves before m_sendet is set; otherwise no callback would come to release the button.
    if (!FrmFirebase_Lib) {
        qCWarning(lcSimu) << "no push module: nothing sent";
        return;
    }
    TFrmFirebase_Lib& push = *FrmFirebase_Lib;
    const QString technikerNr = edTechnikerNr->text();
    // Set before the lookup and the send, so a call arriving while they run returns at the check
    // above.
    m_sendet = true;
    btnSenden->setEnabled(false);

    // The token belongs to the push module, so clearing it also affects later sends: the next
    // "Direkt" finds it empty and looks one up.
    if (cbMessageart->currentIndex() == kKlassisch)
        push.strDeviceToken.clear();
    else if (push.strDeviceToken.isEmpty())
        push.Lade_DeviceToken(technikerNr, FmMandantlib ? FmMandantlib->strAPILink : QString());

    const QString vertragsNr = FmCloudAPI ? FmCloudAPI->strVertragsNr : QString();
    const QString anlagenNr = FmCloudAPI ? FmCloudAPI->strAnlagenNr : QString();
    // The push may outlive the dialog; the guarded pointer turns null then and the callback does
    // nothing.
    const QPointer<TFrmFirebaseSimu> self(this);
    push.Sende_Daten_An_App(technikerNr, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
                            QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("Test"),
                            edGruppe->text(), edMelderNr->text(), edMeldertext->text(), vertragsNr, anlagenNr,
                            QStringLiteral("na,"), 0, [self] {
                                if (self)
                                    self->sendeFertig();
                            });
}

// Must run for failed pushes as well, or "Senden" would stay disabled.
void TFrmFirebaseSimu::sendeFertig()
{
    m_sendet = false;
    btnSenden->setEnabled(true);
}

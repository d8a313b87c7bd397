// The program's modules in a maintenance that runs until the process is
// killed: the durability test starts it, feeds detector events on the pty
// and kills it.
//
//   durability_child <base folder> <pty path> <peer port> <CA file>
//
// Prints "READY" once the panel's port is open. The message of events that
// wait for a locked file is answered and printed as "DIALOG waiting"; any
// other message dialog or unplanned window ends the process with a non-zero
// code and is named on stderr, since nobody could answer it.
#include "app/mandantlib.h"
#include "app/schnittstellenlib.h"
#include "app/sqllib.h"
#include "program/startup.h"
#include "support/childprogram.h"
#include "app/technikerlib.h"
#include "app/toolslib.h"
#include "cloud/cloudapi.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "workflow/bmalib.h"
#include "workflow/wartung.h"

#include <QApplication>
#include <QDialog>
#include <QNetworkProxy>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTransferTimeoutMs = 1000;

[[noreturn]] void abbrechen(const QString& grund, int code) { endChild("durability_child", grund, code); }

void meldeBereit()
{
    if (!FmBMALib || !FmBMALib->nrComm1 || !FmBMALib->nrComm1->isOpen())
        abbrechen(QStringLiteral("the panel port is not open"), 4);
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    childOffscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 5)
        abbrechen(QStringLiteral("usage: durability_child <base folder> <pty path> <peer port> <CA file>"), 64);
    const QString pty = args.at(2);
    const quint16 port = args.at(3).toUShort();

    platform::setBaseFolder(args.at(1));
    platform::setDialogAnswerer([](const platform::DialogRequest& request) -> platform::DialogButton {
        // The one message of events that wait for a locked file is answered and named.
        if (request.text.contains(QStringLiteral("können zurzeit nicht gespeichert werden"))) {
            std::fputs("DIALOG waiting\n", stdout);
            std::fflush(stdout);
            return platform::DialogButton::Ok;
        }
        abbrechen(QStringLiteral("dialog %1: %2").arg(request.caption, request.text), 3);
    });
    platform::setModalRunner([](QDialog& dialog) {
        if (&dialog != FmWartung)
            abbrechen(QStringLiteral("unexpected window ") + dialog.windowTitle(), 3);
        dialog.show();
        QTimer::singleShot(0, &dialog, meldeBereit);
        return dialog.exec();  // until the process is killed
    });

    const std::shared_ptr<startup::Modules> modules = startup::createModules();
    if (const QString fehler = startChildProgram(port, args.at(4), kTransferTimeoutMs); !fehler.isEmpty())
        abbrechen(fehler, 5);

    FmSchnittstellenLib->strCom_ComName = pty;
    FmMandantlib->strAPILink = QStringLiteral("https://apitenant.brelinka.test");
    FmMandantlib->strMandantID = QStringLiteral("4711");
    FmTechnikerLib->strTechnikerNr = QStringLiteral("815");
    FmCloudAPI->strTechnikerNr = QStringLiteral("815");
    FmCloudAPI->SetzeParameter();

    FmWartung->NeueWartung(QStringLiteral("V-200"), QStringLiteral("A-100"), QStringLiteral("Testobjekt Nord"),
                           QStringLiteral("ESSER"), QStringLiteral("IQ8C/M"), 0, 0, 0);
    abbrechen(QStringLiteral("the maintenance window was left"), 6);
}

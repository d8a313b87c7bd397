// The program's modules in an MB-Classic walk test that runs until the
// process is killed: the kill test starts it, feeds records on the pty and
// kills it.
//
//   mbclassic_child <base folder> <peer port> <CA file> <port> <point,area;...>
//
// The point list comes from the cloud peer; the listed points are marked.
// Prints, each on a line of its own:
//   READY <run key>                      the window is shown, the points are marked
//   STORED <row DSN> <area> <point> <mid> an event is committed
// Any message dialog or other window ends the process with a non-zero code.
#include "mbclassicwalk.h"

#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "support/childprogram.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

[[noreturn]] void abbrechen(const QString& grund, int code) { endChild("mbclassic_child", grund, code); }

void sage(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    childOffscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 6)
        abbrechen(QStringLiteral("usage: mbclassic_child <base folder> <peer port> <CA file> <port> <point,area;...>"), 64);
    platform::setBaseFolder(args.at(1));
    platform::setDialogAnswerer([](const platform::DialogRequest& request) -> platform::DialogButton {
        abbrechen(QStringLiteral("dialog %1: %2").arg(request.caption, request.text), 3);
    });
    QList<std::pair<int, int>> marks;
    for (const QString& pair : args.at(5).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        marks.append({pair.section(u',', 0, 0).toInt(), pair.section(u',', 1, 1).toInt()});

    qsizetype gemeldet = 0;
    platform::setModalRunner([&](QDialog& dialog) {
        if (&dialog == FrmMB_Classic_ReadAusCloud) {
            FrmMB_Classic_ReadAusCloud->cxButton2Click();
            return 0;
        }
        if (&dialog != FrmMB_Classic_Wartung)
            abbrechen(QStringLiteral("unexpected window ") + dialog.windowTitle(), 3);
        dialog.show();
        QTimer::singleShot(0, &dialog, [&] {
            TFrmMB_Classic_Wartung& walk = *FrmMB_Classic_Wartung;
            for (const auto& [punkt, bereich] : marks)
                for (int row = 0; row < walk.virtMelder.count(); ++row)
                    if (walk.virtMelder.at(row).Meldepunkt == punkt && walk.virtMelder.at(row).Bereich == bereich) {
                        walk.setCurrentRow(row);
                        walk.cxGrid1DBTableView1DblClick();
                    }
            if (walk.virtFilter.size() != marks.size())
                abbrechen(QStringLiteral("%1 points marked").arg(walk.virtFilter.size()), 4);
            auto* timer = new QTimer(&dialog);
            QObject::connect(timer, &QTimer::timeout, [&] {
                const QList<TRecDetailWartung_DB>& events = FrmEMA_DB_Class->RecDetailWartung_DB;
                for (; gemeldet < events.size(); ++gemeldet) {
                    const TRecDetailWartung_DB& e = events.at(gemeldet);
                    sage(QStringLiteral("STORED %1 %2 %3 %4").arg(e.stDSN, e.stBereich, e.stMelder).arg(e.itMITID_Cloud));
                }
            });
            timer->start(5);
            sage(QStringLiteral("READY ") + FrmEMA_DB_Class->stWartungDSN);
        });
        return dialog.exec();  // until the process is killed
    });

    const std::shared_ptr<startup::Modules> modules = startup::createModules();
    if (const QString fehler = startChildProgram(args.at(2).toUShort(), args.at(3), 1000); !fehler.isEmpty())
        abbrechen(fehler, 5);
    mbclassicwalk::runListStep();
    mbclassicwalk::chooseSampleSystem();
    try {
        if (!FrmMB_Classic_ReadAusCloud->GetMelderListeFromCloud(QStringLiteral("K-7")))
            abbrechen(QStringLiteral("no point list"), 5);
    } catch (const platform::Error& e) {
        abbrechen(e.message(), 5);
    }
    FrmSerialSetupClass->strCom_ComName = args.at(4);
    FrmSerialSetupClass->WriteIniDatei();
    FrmEMA_DB_Class->AddWartung();
    FrmMB_Classic_ReadAusCloud->Zeige();
    abbrechen(QStringLiteral("the walk-test window was left"), 6);
}

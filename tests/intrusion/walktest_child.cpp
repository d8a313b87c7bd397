// The program's modules in an MB-Secure walk test that runs until the process
// is killed: the kill test starts it, changes the agent's cells and kills it.
//
//   walktest_child <base folder> <agent host:port> <community> <peer port> <CA file> <groups>
//
// <groups> are the group indexes to mark, comma-separated. Prints, each on a
// line of its own:
//   READY <run key>                            the window is shown, the groups are marked
//   STATE <group> <state>                      the model's state of a marked group changed
//   STORED <row DSN> <partition> <group> <mid> an event is committed
// Any message dialog but the start's, or any other window, ends the process
// with a non-zero code and is named on stderr, since nobody could answer it.
#include "mbsecurefill.h"

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbsecurewartung.h"
#include "intrusion/snmpclient.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "program/startup.h"
#include "support/childprogram.h"

#include <QApplication>
#include <QDialog>
#include <QMap>
#include <QNetworkProxy>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kTransferTimeoutMs = 1000;
constexpr int kWatchMs = 5;

[[noreturn]] void abbrechen(const QString& grund, int code) { endChild("walktest_child", grund, code); }

void sage(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The model's state of a group: a tamper group's by its release cell.
int zustand(const mbsecurepanel::Group& group)
{
    if (group.type == mbsecuremib::kTamperType)
        return FrmMB_Secure_Class->ReadMelder_Sabotage_Status(mbsecuremib::tamperCells(group.index).value(0));
    return FrmMB_Secure_Class->ReadStatus(group.index);
}

// Tells every change of the marked groups' states and every newly stored event.
class Beobachter : public QObject {
public:
    Beobachter(const mbsecurepanel::Panel& panel, const QList<int>& gruppen) : m_panel(panel), m_gruppen(gruppen)
    {
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &Beobachter::sieh);
        timer->start(kWatchMs);
    }

    void sieh()
    {
        for (const int g : m_gruppen) {
            const int jetzt = zustand(*m_panel.group(g));
            if (!m_zustand.contains(g) || m_zustand.value(g) != jetzt) {
                m_zustand.insert(g, jetzt);
                sage(QStringLiteral("STATE %1 %2").arg(g).arg(jetzt));
            }
        }
        const QList<TRecDetailWartung_DB>& events = FrmEMA_DB_Class->RecDetailWartung_DB;
        for (; m_gemeldet < events.size(); ++m_gemeldet) {
            const TRecDetailWartung_DB& e = events.at(m_gemeldet);
            sage(QStringLiteral("STORED %1 %2 %3 %4").arg(e.stDSN, e.stBereich, e.stMelder).arg(e.itMITID_Cloud));
        }
    }

private:
    const mbsecurepanel::Panel& m_panel;
    const QList<int> m_gruppen;
    QMap<int, int> m_zustand;
    qsizetype m_gemeldet = 0;
};

void markiere(int gruppe)
{
    TFrmMB_Secure_Wartung& walk = *FrmMB_Secure_Wartung;
    for (int row = 0; row < walk.virtMelder.count(); ++row) {
        if (walk.virtMelder.at(row).Meldepunkt == gruppe) {
            walk.setCurrentRow(row);
            walk.cxGrid1DBTableView1DblClick();
            return;
        }
    }
    abbrechen(QStringLiteral("no row of group %1").arg(gruppe), 4);
}

}  // namespace

int main(int argc, char** argv)
{
    childOffscreen();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brelinka"));
    const QStringList args = QApplication::arguments();
    if (args.size() != 7)
        abbrechen(QStringLiteral("usage: walktest_child <base folder> <agent host:port> <community> <peer port> "
                                 "<CA file> <groups>"),
                  64);
    QList<int> gruppen;
    const mbsecurepanel::Panel panel = mbsecurepanel::sample();
    for (const QString& g : args.at(6).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        gruppen << g.toInt();
        if (!panel.group(gruppen.last()))
            abbrechen(QStringLiteral("the sample panel has no group ") + g, 64);
    }

    platform::setBaseFolder(args.at(1));
    platform::setDialogAnswerer([](const platform::DialogRequest& request) -> platform::DialogButton {
        // The start shows its date and time as a plain message.
        if (request.kind == platform::DialogKind::Plain
            && QDateTime::fromString(request.text, QStringLiteral("dd.MM.yyyy HH:mm:ss")).isValid())
            return platform::DialogButton::Ok;
        abbrechen(QStringLiteral("dialog %1: %2").arg(request.caption, request.text), 3);
    });
    platform::setModalRunner([&](QDialog& dialog) {
        if (&dialog != FrmMB_Secure_Wartung)
            abbrechen(QStringLiteral("unexpected window ") + dialog.windowTitle(), 3);
        dialog.show();
        QTimer::singleShot(0, &dialog, [&] {
            for (const int g : gruppen)
                markiere(g);
            if (FrmMB_Secure_Wartung->virtFilter.size() != gruppen.size())
                abbrechen(QStringLiteral("%1 groups marked, not %2")
                              .arg(FrmMB_Secure_Wartung->virtFilter.size())
                              .arg(gruppen.size()),
                          4);
            new Beobachter(panel, gruppen);
            sage(QStringLiteral("READY ") + FrmEMA_DB_Class->stWartungDSN);
        });
        return dialog.exec();  // until the process is killed
    });

    const std::shared_ptr<startup::Modules> modules = startup::createModules();
    if (const QString fehler = startChildProgram(args.at(4).toUShort(), args.at(5), kTransferTimeoutMs); !fehler.isEmpty())
        abbrechen(fehler, 5);

    mbsecurewalk::chooseSampleSystem();
    mbsecurewalk::fillFrom(panel, *FrmMB_Secure_Class, FrmMB_Secure_Wartung->virtMelder);
    if (!FrmMB_Secure_Wartung->SNMPMB->setTarget(args.at(2), args.at(3)))
        abbrechen(QStringLiteral("not an agent address: ") + args.at(2), 5);

    FrmEMA_DB_Class->AddWartung();
    FrmMB_Secure_Wartung->Neu();
    abbrechen(QStringLiteral("the walk-test window was left"), 6);
}

#pragma once

// What the benchmark programs share: a database in a folder of its own, a
// history of stored maintenances to fill it with, the heap in use, and main().

#include "app/sqllib.h"
#include "app/toolslib.h"
#include "platform/basefolder.h"

#include <QApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <variant>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bench {

// The history of a busy installation: 100,000 ended maintenances, 2,000 of
// them with 50 detector rows, the first in the list among them.
constexpr int kWartungen = 100000;
constexpr int kMitDetails = 2000;
constexpr int kDetailsJeWartung = 50;

// The bytes malloc has handed out and not got back, large blocks included;
// 0 where it cannot tell.
inline double heapBytes()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}

// An empty database with the program's tables, in a base folder of its own,
// reached through FmSQLLib and FmToolsLib while it lives.
class Database {
public:
    Database()
    {
        platform::setBaseFolder(m_dir.path());
        FmToolsLib = &m_tools;
        m_tools.Init();
        FmSQLLib = &m_sql;
        m_sql.Connect();
        m_sql.CheckTabellen();
        m_sql.CheckFelder();
    }
    ~Database()
    {
        FmSQLLib = nullptr;
        FmToolsLib = nullptr;
        platform::setBaseFolder({});
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase database() const { return m_sql.database(); }

private:
    QTemporaryDir m_dir;
    TFmToolsLib m_tools;
    TFmSQLLib m_sql;
};

// Stores the history described above in one transaction, the maintenances
// entered in no particular order of their start.
inline void fillHistory(QSqlDatabase db)
{
    db.transaction();
    QSqlQuery wartung(db);
    wartung.prepare(QStringLiteral(
        "Insert into Wartung (DSN, MandantDSN, MandantName, ArtDerAnlage, VertragsNr, AnlagenNr, ProjektName, "
        "TechnikerID, TechnikerName, sHersteller, iHersteller, sAnlageTyp, iAnlagenTyp, BeginWartung, "
        "BeginGesendet, EndeWartung, EndeGesendet, PauseWartung, PauseGesendet, WiederAufWartung, "
        "WiederAudGesendet, AnlageDatum, WartungStatus, CloudStatus, DateiStatus, sDateiName, Notizen) values "
        "(:DSN, :MDSN, 'Brelinka Service GmbH', 1, :V, :A, :P, '4711', 'Mustermann', 'ESSER', 1, 'IQ8C/M', 3, "
        ":B, 1, :E, 1, :B, 1, :E, 1, :B, 2, :C, 0, '', :N)"));
    QSqlQuery detail(db);
    detail.prepare(QStringLiteral(
        "Insert into WartDetail (DSN, WartungDSN, MadantDSN, MelderDatum, MelderUhrzeit, Ereignis, Gruppe, "
        "Melder, MelderText, ClaudStatus, MITID_Cloud) values (:DSN, :W, '', :D, '1899-12-30 09:07:02', "
        "'Feuer', :G, :M, 'Buero 1.OG Raum 112 Rauchmelder', 1, :I)"));
    const QDateTime first(QDate(2016, 1, 1), QTime(7, 0));
    std::srand(9);
    for (int i = 0; i < kWartungen; ++i) {
        const QString dsn = TFmToolsLib::HoleGuid();
        const QDateTime begin =
            i == 0 ? first.addDays(-1) : first.addSecs(qint64(std::rand() % (10 * 365 * 24)) * 3600);
        wartung.bindValue(QStringLiteral(":DSN"), dsn);
        wartung.bindValue(QStringLiteral(":MDSN"), TFmToolsLib::HoleGuid());
        wartung.bindValue(QStringLiteral(":V"), QStringLiteral("V-%1").arg(100000 + i));
        wartung.bindValue(QStringLiteral(":A"), QStringLiteral("A-%1").arg(200000 + i));
        wartung.bindValue(QStringLiteral(":P"), QStringLiteral("Objekt %1, Hauptstraße %2").arg(i).arg(i % 200));
        wartung.bindValue(QStringLiteral(":B"), begin.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        wartung.bindValue(QStringLiteral(":E"), begin.addSecs(5400).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        wartung.bindValue(QStringLiteral(":C"), i % 10 == 0 ? 0 : 1);
        wartung.bindValue(QStringLiteral(":N"), i % 4 == 0 ? QStringLiteral("Zugang über den Hof") : QString());
        wartung.exec();
        for (int d = 0; i < kMitDetails && d < kDetailsJeWartung; ++d) {
            detail.bindValue(QStringLiteral(":DSN"), TFmToolsLib::HoleGuid());
            detail.bindValue(QStringLiteral(":W"), dsn);
            detail.bindValue(QStringLiteral(":D"), begin.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
            detail.bindValue(QStringLiteral(":G"), QString::number(d % 32 + 1));
            detail.bindValue(QStringLiteral(":M"), QString::number(d % 250 + 1));
            detail.bindValue(QStringLiteral(":I"), d + 1);
            detail.exec();
        }
    }
    db.commit();
}

// main() of a benchmark program: the application on the offscreen platform
// unless another is asked for, then `registerMore` (benchmarks named at run
// time), then the benchmarks, run while a `World` made once lives.
template <typename World = std::monostate>
int run(int argc, char** argv, const std::function<void()>& registerMore = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (registerMore)
        registerMore();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    [[maybe_unused]] const World world;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

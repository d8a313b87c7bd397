#pragma once

#include "app/mandantlib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/servicingmessage.h"
#include "cloud/tokenlib.h"
#include "firepanels/reportstep.h"
#include "peers/httpspeer.h"
#include "platform/http.h"
#include "support/appdatabase.h"
#include "workflow/bmalib.h"
#include "workflow/bmalog.h"
#include "workflow/linecutter.h"
#include "workflow/logwindow.h"
#include "workflow/wartung.h"
#include "workflow/wartungsstartneu.h"

#include "app/dbvalues.h"
#include "support/peerroute.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

// One report as the trace shows it: the seven lines from "Datum : ".
struct TraceReport {
    TraceReport() = default;
    TraceReport(QString datum, QString uhrzeit, QString ereignis, QString melder, QString gruppe, QString text,
                QString gesendeteZeit = {})
        : datum(std::move(datum)), uhrzeit(std::move(uhrzeit)), ereignis(std::move(ereignis)),
          melder(std::move(melder)), gruppe(std::move(gruppe)), text(std::move(text)),
          gesendeteZeit(std::move(gesendeteZeit))
    { }

    QString datum;
    QString uhrzeit;
    QString ereignis;
    QString melder;
    QString gruppe;
    QString text;
    QString gesendeteZeit;  // param4 of its detector message (sentReports)
};

// The modules a recogniser's report step reaches, each as the global
// instance: the intake with its trace, the cloud client against the local
// peer, the token and technician modules and a database. The computer's
// clock is pinned.
class FirePanelWorld : public ::testing::Test {
protected:
    static inline const QString kHost = QStringLiteral("api.tenant.brelinka.test");
    static inline const QString kWartungDSN = QStringLiteral("{0B8A3C55-0000-4000-8000-00000000F1E0}");

    // One stored detector row.
    struct Gespeichert {
        QDateTime datum;
        QTime uhrzeit;
        QString ereignis;
        QString melder;
        QString gruppe;
        QString text;
        int mid = 0;
        int claudStatus = -1;
    };

    // A report as the trace shows it against the expected one, field by field.
    static void expectReport(const TraceReport& ist, const TraceReport& e, qsizetype i)
    {
        EXPECT_EQ(ist.datum, e.datum) << i;
        EXPECT_EQ(ist.uhrzeit, e.uhrzeit) << i;
        EXPECT_EQ(ist.ereignis, e.ereignis) << i;
        EXPECT_EQ(ist.melder, e.melder) << i;
        EXPECT_EQ(ist.gruppe, e.gruppe) << i;
        EXPECT_EQ(ist.text, e.text) << i;
    }
    // A stored row against the report it came from, stored under the event name ereignis.
    static void expectStored(const Gespeichert& row, const TraceReport& e, const QString& ereignis, qsizetype i)
    {
        EXPECT_EQ(row.datum.date(), QDate::fromString(e.datum.trimmed(), QStringLiteral("dd.MM.yyyy"))) << i;
        EXPECT_EQ(row.uhrzeit, ReportStep::leseUhrzeit(e.uhrzeit).value_or(QTime())) << i;
        EXPECT_EQ(row.ereignis, ereignis) << i;
        EXPECT_EQ(row.melder, e.melder) << i;
        EXPECT_EQ(row.gruppe, e.gruppe) << i;
        EXPECT_EQ(row.text, e.text) << i;
    }

    void SetUp() override
    {
        ASSERT_TRUE(peer.isListening());
        ASSERT_TRUE(routeRequestsTo(peer));
        peer.setHandler([](const HttpsPeer::Request&) { return HttpsPeer::Response::json(R"({"infoStr":"ok"})"); });

        FmBMA_Log = &bmaLog;
        FmBMALib = &bmaLib;
        FmSystemLib = &system;
        FmMandantlib = &mandant;
        FmTechnikerLib = &techniker;
        FmTokenLib = &token;
        FmCloudAPI = &api;
        FmWartung = &wartung;
        FmWartungsStartNeu = &wizard;
        wartung.sSatzDSN = kWartungDSN;
        wartung.clock = [this] { return now; };
        wizard.cxMemo1->clear();
        wizard.btnStart->setEnabled(false);
        mandant.strAPILink = QStringLiteral("https://") + kHost;
        mandant.strMandantID = QStringLiteral("Brelinka");
        api.receivers.logLine = [](const QString&) {};
        api.SetzeParameter();
        api.strTechnikerNr = QStringLiteral("4711");
        // As the cloud client keeps them after the start message: encoded for its addresses.
        api.strVertragsNr = servicing::encodedValue(QStringLiteral("V-100"));
        api.strAnlagenNr = servicing::encodedValue(QStringLiteral("A-7"));
        QSqlQuery wartungRow(database.db());
        wartungRow.prepare(QStringLiteral("Insert into Wartung (DSN, VertragsNr, AnlagenNr, WartungStatus) "
                                          "values (:DSN, 'V-100', 'A-7', 0)"));
        wartungRow.bindValue(QStringLiteral(":DSN"), kWartungDSN);
        ASSERT_TRUE(wartungRow.exec());
        system.itArtDerWartung = 1;
        techniker.intTechnikerNr = 4711;

        setNow(QDateTime(QDate(2026, 3, 12), QTime(10, 0, 0)));
        ReportStep::onPush = [this](const PushEvent& e, std::function<void()> done) {
            pushes.append(e);
            done();
        };
    }

    void TearDown() override
    {
        ReportStep::onPush = {};
        ReportStep::setClock({});
        LogWindow::setClock({});
        FmWartungsStartNeu = nullptr;
        FmWartung = nullptr;
        FmCloudAPI = nullptr;
        FmTokenLib = nullptr;
        FmTechnikerLib = nullptr;
        FmMandantlib = nullptr;
        FmSystemLib = nullptr;
        FmBMALib = nullptr;
        FmBMA_Log = nullptr;
        platform::http::setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        platform::http::setExtraCaFile(QString());
    }

    void setNow(const QDateTime& when)
    {
        now = when;
        ReportStep::setClock([this] { return now; });
        LogWindow::setClock([this] { return now; });
    }

    // The walk-test phase: interface test, or a running maintenance.
    void imTest()
    {
        bmaLib.bMelderTest = true;
        bmaLib.bMelderSenden = false;
        bmaLib.bTestMelderDa = false;
        bmaLib.bWartungStartJN = false;
    }
    void inWartung()
    {
        bmaLib.bMelderTest = false;
        bmaLib.bMelderSenden = true;
        bmaLib.bWartungStartJN = true;
    }

    // Trace lines without their stamp.
    QStringList trace() const
    {
        QStringList result;
        for (const QString& line : bmaLog.lines())
            result << line.mid(LogWindow::stampedLine(QString()).size());
        return result;
    }

    // Lets the event queue send and push what it holds.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return api.melderSender->isIdle(); }, 10000));
    }

    // The detector messages sent to the servicing API, once the queue has sent them.
    QList<nlohmann::ordered_json> sent()
    {
        settle();
        QList<nlohmann::ordered_json> result;
        for (const HttpsPeer::Request& r : peer.requests()) {
            const QString text = r.query.queryItemValue(QStringLiteral("setData"), QUrl::FullyDecoded);
            if (!text.isEmpty())
                result << nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
        }
        return result;
    }

    // The detector rows of the running maintenance, oldest first.
    QList<Gespeichert> gespeichert() const
    {
        QList<Gespeichert> result;
        QSqlQuery q(database.db());
        q.prepare(QStringLiteral("Select * from WartDetail where WartungDSN = :DSN order by SatzID"));
        q.bindValue(QStringLiteral(":DSN"), kWartungDSN);
        EXPECT_TRUE(q.exec());
        while (q.next()) {
            Gespeichert g;
            g.datum = db::readDateTime(q.value(QStringLiteral("MelderDatum")));
            g.uhrzeit = db::readDateTime(q.value(QStringLiteral("MelderUhrzeit"))).time();
            g.ereignis = db::readText(q.value(QStringLiteral("Ereignis")));
            g.melder = db::readText(q.value(QStringLiteral("Melder")));
            g.gruppe = db::readText(q.value(QStringLiteral("Gruppe")));
            g.text = db::readText(q.value(QStringLiteral("MelderText")));
            g.mid = db::readInt(q.value(QStringLiteral("MITID_Cloud")));
            g.claudStatus = db::readInt(q.value(QStringLiteral("ClaudStatus")));
            result << g;
        }
        return result;
    }
    void loescheGespeicherte()
    {
        QSqlQuery q(database.db());
        EXPECT_TRUE(q.exec(QStringLiteral("Delete from WartDetail")));
    }
    // The reports in the trace.
    QList<TraceReport> traceReports() const
    {
        QList<TraceReport> result;
        const QStringList t = trace();
        for (qsizetype i = 0; i + 6 < t.size(); ++i) {
            if (!t[i].startsWith(QLatin1String("Datum : ")))
                continue;
            const auto wert = [&](qsizetype k, const char* label) {
                EXPECT_TRUE(t[i + k].startsWith(QLatin1String(label))) << t[i + k].toStdString();
                return t[i + k].mid(qstrlen(label));
            };
            result << TraceReport{wert(0, "Datum : "),
                                  wert(1, "Uhrzeit : "),
                                  wert(3, "Ereignis : "),
                                  wert(4, "Melder : "),
                                  wert(5, "Gruppe : "),
                                  wert(6, "Meldertext : "),
                                  {}};
        }
        return result;
    }
    // The same, each with the time its detector message carried, once the queue has sent them.
    QList<TraceReport> sentReports()
    {
        QList<TraceReport> result = traceReports();
        const auto nachrichten = sent();
        for (qsizetype i = 0; i < result.size() && i < nachrichten.size(); ++i)
            result[i].gesendeteZeit = QString::fromStdString(nachrichten[i]["param4"].get<std::string>());
        return result;
    }
    QStringList memo() const
    {
        const QString text = wizard.cxMemo1->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    AppDatabase database;
    HttpsPeer peer{{kHost}};
    TFmBMA_Log bmaLog;
    TFmBMALib bmaLib;
    TFmSystemLib system;
    TFmMandantlib mandant;
    TFmTechnikerLib techniker;
    TFmTokenLib token;
    TFmCloudAPI api;
    TFmWartung wartung;
    TFmWartungsStartNeu wizard;
    QDateTime now;
    QList<PushEvent> pushes;
};

// The lines of a fixture byte stream, cut as the serial intake cuts them.
inline QList<QByteArray> fixtureLines(const QString& name)
{
    QFile file(QStringLiteral(BRELINKA_FIXTURES "/panels/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "fixture missing: " << name.toStdString();
        return {};
    }
    LineCutter cutter;
    QList<QByteArray> lines;
    for (const LineCutter::Line& line : cutter.feed(file.readAll()))
        lines << line.bytes;
    return lines;
}

// The world with one recogniser module of a fresh state, published through
// its global while the test runs; feed() hands a fixture's lines under the
// module's fixture folder to its read function.
template <typename Module, Module*& Global, auto Read>
class RecogniserWorld : public FirePanelWorld {
protected:
    explicit RecogniserWorld(QString folder) : m_folder(std::move(folder)) { }

    void SetUp() override
    {
        FirePanelWorld::SetUp();
        neu();
    }
    void TearDown() override
    {
        Global = nullptr;
        FirePanelWorld::TearDown();
    }
    // A module with fresh event state, as at program start.
    void neu()
    {
        modul = std::make_unique<Module>();
        Global = modul.get();
    }
    // A fresh module in a fresh maintenance: nothing traced, requested, pushed or stored yet.
    void neueWartung()
    {
        neu();
        bmaLog.clear();
        peer.clearRequests();
        pushes.clear();
        loescheGespeicherte();
        inWartung();
    }
    void feed(const QString& fixture)
    {
        for (const QByteArray& line : fixtureLines(m_folder + fixture))
            (Global->*Read)(line);
    }

    std::unique_ptr<Module> modul;

private:
    QString m_folder;
};

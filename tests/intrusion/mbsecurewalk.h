// The world of the MB-Secure walk-test tests: the program's modules, the
// panel's agent (snmpd serving the sample panel), the cloud on a local HTTPS
// peer and, where a test asks for it, the app on a real broker.
#pragma once

#include "app/mandantlib.h"
#include "app/operatorsettings.h"
#include "app/sqllib.h"
#include "app/toolslib.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttmodul.h"
#include "intrusion/emadbclass.h"
#include "intrusion/mbsecuremib.h"
#include "intrusion/mbsecuremodel.h"
#include "intrusion/mbsecurewartung.h"
#include "intrusion/snmpclient.h"
#include "mbsecurefill.h"
#include "peers/httpspeer.h"
#include "peers/mbsecurepanel.h"
#include "peers/mosquittopeer.h"
#include "peers/snmppeer.h"
#include "platform/http.h"
#include "program/startup.h"
#include "settings/systemmeldung.h"
#include "support/modalscript.h"
#include "support/modulecloud.h"
#include "support/peerroute.h"
#include "support/scripteddialogs.h"
#include "support/tempbase.h"
#include "workflow/emalog.h"
#include "workflow/mqttlog.h"
#include "workflow/mqttsend.h"
#include "workflow/sendewarten.h"

#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace mbsecurewalk {

using Response = HttpsPeer::Response;
constexpr int kWaitMs = 15000;

class World : public ::testing::Test, protected ModuleCloud {
protected:
    World() : ModuleCloud({kHost}) {}

    void SetUp() override
    {
        if (!SnmpPeer::available())
            GTEST_SKIP() << "snmpd or perl not installed";
        ASSERT_TRUE(startModules());
        chooseSampleSystem();

        fillFrom(panel, *FrmMB_Secure_Class, walk().virtMelder);
        if (!startAgent)
            return;
        agent.setCells(mbsecurepanel::cells(panel));
        ASSERT_TRUE(agent.start()) << agent.error().toStdString();
        ASSERT_TRUE(walk().SNMPMB->setTarget(agent.address(), agent.community()));
    }

    void TearDown() override { stopModules(); }

    static TFrmMB_Secure_Wartung& walk() { return *FrmMB_Secure_Wartung; }

    // Starts the walk test and runs `whileShown` in its window.
    void run(const std::function<void()>& whileShown)
    {
        ScriptedDialogs dialogs;
        dialogs.expect(platform::DialogKind::Plain, QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
        for (const auto& [kind, text] : expectedDialogs)
            dialogs.expect(kind, text);
        FrmEMA_DB_Class->AddWartung();
        ModalScript modal([&](QDialog& dialog) {
            if (qobject_cast<SendeWartenDialog*>(&dialog))
                return dialog.exec();
            if (&dialog == FrmMQTTSend) {
                simulatorRows = FrmMQTTSend->virtMelder.count();
                return 0;
            }
            if (&dialog != &walk()) {
                ADD_FAILURE() << "unexpected window " << dialog.windowTitle().toStdString();
                return 0;
            }
            dialog.show();
            whileShown();
            if (dialog.isVisible())
                dialog.close();
            return dialog.result();
        });
        walk().Neu();
        EXPECT_TRUE(dialogs.allAnswered());
    }

    // Marks a group by double-clicking its row.
    void mark(int group)
    {
        for (int row = 0; row < walk().virtMelder.count(); ++row) {
            if (walk().virtMelder.at(row).Meldepunkt == group) {
                walk().setCurrentRow(row);
                walk().cxGrid1DBTableView1DblClick();
                return;
            }
        }
        ADD_FAILURE() << "no row of group " << group;
    }
    const VirtMelderSatz& row(int group)
    {
        for (const VirtMelderSatz& satz : walk().virtMelder.rows())
            if (satz.Meldepunkt == group)
                return satz;
        static const VirtMelderSatz none;
        ADD_FAILURE() << "no row of group " << group;
        return none;
    }
    void setState(int group, mbsecurepanel::State state)
    {
        for (const SnmpPeer::Cell& cell : mbsecurepanel::stateCells(*panel.group(group), state))
            agent.setCell(cell.oid, cell.type, cell.value);
    }
    // Triggers the group, waits for the window to see it, and brings it back to rest.
    bool testGroup(int group)
    {
        const int before = row(group).Anzahl;
        setState(group, mbsecurepanel::State::Triggered);
        // A tamper group's row keeps its state while its two cells disagree: the model tells.
        const bool tamper = panel.group(group)->type == mbsecuremib::kTamperType;
        const QString cell = mbsecuremib::tamperCells(group).value(0);
        const auto triggered = [&] {
            return tamper ? FrmMB_Secure_Class->ReadMelder_Sabotage_Status(cell) == 1
                          : FrmMB_Secure_Class->ReadStatus(group) == 1;
        };
        if (!QTest::qWaitFor(triggered, kWaitMs))
            return false;
        setState(group, mbsecurepanel::State::AtRest);
        return QTest::qWaitFor([&] { return row(group).Anzahl == before + 1; }, kWaitMs);
    }

    int scalar(const QString& sql)
    {
        QSqlQuery q(FmSQLLib->database());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // False: the test brings its own agent and sets the window's target.
    bool startAgent = true;
    HttpsPeer& peer = cloud;
    SnmpPeer agent;
    mbsecurepanel::Panel panel = mbsecurepanel::sample();
    QList<std::pair<platform::DialogKind, QString>> expectedDialogs;
    int simulatorRows = -1;  // the rows the app simulator showed (F5)
};

}  // namespace mbsecurewalk

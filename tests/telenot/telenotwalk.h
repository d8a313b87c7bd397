// The world of the Telenot window tests: the intrusion walk tests' world (the
// program's modules, the cloud on a local HTTPS peer, a pty), with the Telenot
// system "K-7" chosen, the pty as its port and a scripted FT1.2 primary on it.
#pragma once

#include "intrusion/emaanlagenwahl.h"
#include "intrusion/mbclassicwalk.h"
#include "peers/ft12primary.h"
#include "peers/telenotframes.h"
#include "platform/serialport.h"
#include "telenot/complexcloud.h"
#include "telenot/complexwartung.h"
#include "telenot/ft12link.h"
#include "telenot/matrix.h"
#include "workflow/mqttsend.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

#include <initializer_list>

namespace telenotwalk {

using mbclassicwalk::kKey;
using mbclassicwalk::kWaitMs;
using punktelistepeer::Punkt;
using Response = HttpsPeer::Response;

// Points 128 (0080) and 129 (0081) of master bus 2 in area 1, 1001 (0101) of
// Comlock 1-7 in area 2; the cloud knows a test of 129.
inline QList<Punkt> telenotPoints()
{
    return {{1, 128, QStringLiteral("Tür Lager"), QStringLiteral("MK"), QString()},
            {1, 129, QStringLiteral("Fenster Büro"), QStringLiteral("MK:Magnetkontakt"), QStringLiteral("2026-10-01 09:00:00")},
            {2, 1001, QStringLiteral("BWM Flur"), QStringLiteral("BWM"), QStringLiteral("0")}};
}

class World : public mbclassicwalk::World {
protected:
    void SetUp() override
    {
        points = telenotPoints();
        mbclassicwalk::World::SetUp();
        if (HasFatalFailure())
            return;
        peer.setHandler([this](const HttpsPeer::Request& request) {
            if (!rohePunkteliste.isEmpty()
                && request.query.queryItemValue(QStringLiteral("appInfos")) == QLatin1String("getAllSig")) {
                listRequests << request.query.queryItemValue(QStringLiteral("token"));
                return Response::json(punktelistepeer::signedToken(rohePunkteliste, kKey));
            }
            return answer(request);
        });
        chooseTelenot();
    }

    // As the system choice sets it for a Complex 400.
    static void chooseTelenot()
    {
        FmSystemLib->iEMA_Hersteller = 2;
        FmSystemLib->iEMA_Typ = 3;
        FrmEMA_DB_Class->stHersteller = QStringLiteral("Telenot");
        FrmEMA_DB_Class->itHersteller = 2;
        FrmEMA_DB_Class->stAnlagenTyp = QStringLiteral("Complex 400");
        FrmEMA_DB_Class->itAnlagenTyp = 3;
        walk().link->nrComComplex->reopenIntervalMs = 100;
    }

    static TFrmTelenot_Complex_Wartung& walk() { return *FrmTelenot_Complex_Wartung; }
    static TFrmTelenot_Complex_ReadAusCloud& cloud() { return *FrmTelenot_Complex_ReadAusCloud; }
    static TFrmEMA_Anlagenwahl::Typ& typ() { return FrmEMA_Anlagenwahl->telenot; }

    // The choice's steps before the window: a new run, empty tables, the list.
    QString ladeWieDieWahl()
    {
        FrmEMA_DB_Class->AddWartung();
        typ().leereTabellen();
        return typ().ladeListe(QStringLiteral("K-7"));
    }
    void portInDatei(int baud = 19200) { choosePortInFile(feed.pty.linkPath(), baud); }

    // Shows the point-list window as the choice does; `inCloud` runs in it
    // (empty: "Weiter" at once), `whileShown` in the walk test.
    void walkTest(const std::function<void()>& whileShown)
    {
        ScriptedDialogs dialogs;
        for (const auto& [kind, text] : expectedDialogs)
            dialogs.expect(kind, text);
        ModalScript modal([&](QDialog& dialog) {
            if (const std::optional<int> result = nebenfenster(dialog))
                return *result;
            if (&dialog == FrmMQTTSend) {
                ++simulatorGezeigt;
                return int(QDialog::Rejected);
            }
            if (&dialog == &cloud()) {
                dialog.show();
                if (inCloud)
                    inCloud();
                else
                    cloud().cxButton1->click();
                if (dialog.isVisible())
                    dialog.reject();
                return dialog.result();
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
        typ().zeige(QStringLiteral("K-7"));
        EXPECT_TRUE(dialogs.allAnswered());
    }

    // One state telegram with the given addresses active (bit 0), acknowledged.
    bool zustand(std::initializer_list<int> aktiv) { return primary.sende(telenotframes::zustand(aktiv)) > 0; }

    int zeile(int punkt, int bereich) const
    {
        const int row = walk().rowOf(punkt, bereich);
        if (row < 0)
            ADD_FAILURE() << "no row of point " << punkt << " in area " << bereich;
        return row;
    }
    const TelenotMelderSatz& satz(int punkt, int bereich) const { return walk().virtMelder.at(zeile(punkt, bereich)); }
    void markiere(int punkt, int bereich)
    {
        walk().setCurrentRow(zeile(punkt, bereich));
        walk().cxGrid1DBTableView1DblClick();
    }

    Ft12Primary primary{feed.pty, 1000, 3};
    QByteArray rohePunkteliste;  // when set, the list's payload as it stands
    std::function<void()> inCloud;
    int simulatorGezeigt = 0;
};

}  // namespace telenotwalk

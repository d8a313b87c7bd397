// Every recogniser's fixtures through the real intake: the panel prints on a
// pty, the shared port receives, the intake frames the lines and dispatches
// them by panel code. What is stored must be exactly what the same fixture
// gives when its lines are handed to the recogniser one by one (which the
// recognisers' own tests check against the expected reports).
#include "firepanelworld.h"

#include "firepanels/dectomat_3004.h"
#include "firepanels/esser_drucker2.h"
#include "firepanels/esser_flexes.h"
#include "firepanels/esser_iq8c_m.h"
#include "firepanels/morley_dxc.h"
#include "firepanels/notifier.h"
#include "firepanels/nsc_solution_f1.h"
#include "firepanels/nsc_solution_f2.h"
#include "firepanels/zettler_expert.h"
#include "peers/panelsim.h"
#include "platform/serialport.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace {

struct PanelCase {
    const char* name;
    int code;
    const char* folder;  // under tests/fixtures/panels
};

const PanelCase kPanels[] = {
    {"EsserIq8c", 10, "esser_iq8c"},
    {"EsserFlexES", 12, "esser_flexes"},
    {"EsserDrucker2", 15, "esser_drucker2"},
    {"Detectomat3004", 20, "detectomat"},
    {"Notifier", 30, "notifier"},
    {"NscF2", 40, "nsc"},
    {"NscF2Neu", 41, "nsc"},
    {"NscF1", 42, "nsc"},
    {"Morley", 60, "morley"},
    {"Zettler", 70, "zettler"},
};

void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class IntakePtyTest : public FirePanelWorld, public ::testing::WithParamInterface<PanelCase> {
protected:
    void SetUp() override
    {
        FirePanelWorld::SetUp();
        try {
            panel = std::make_unique<PanelSimulator>();
        } catch (const std::exception& e) {
            GTEST_SKIP() << "no pty: " << e.what();
        }
        erzeugeErkenner();
        system.intGewBMZIndex = GetParam().code;
        inWartung();
    }
    void TearDown() override
    {
        bmaLib.nrComm1->close();
        FmEsser_IQ8C_M = nullptr;
        FmEsser_FlexS = nullptr;
        FmEsser_IQ8C_Druck_2 = nullptr;
        FmDectomat_3400 = nullptr;
        FmNF300_NF5000 = nullptr;
        FmNSC_Solution_F2 = nullptr;
        FmNSC_Solution_F2_NeuFirmeware = nullptr;
        FmNSC_Solution_F1 = nullptr;
        FmMorley_DXc = nullptr;
        FmZetlerLib = nullptr;
        FirePanelWorld::TearDown();
    }

    // Fresh recognisers, registered by panel code as the program does.
    void erzeugeErkenner()
    {
        iq8c = std::make_unique<TFmEsser_IQ8C_M>();
        flexes = std::make_unique<TFmEsser_FlexS>();
        drucker2 = std::make_unique<TFmEsser_IQ8C_Druck_2>();
        dectomat = std::make_unique<TFmDectomat_3400>();
        notifier = std::make_unique<TFmNF300_NF5000>();
        nscF2 = std::make_unique<TFmNSC_Solution_F2>();
        nscF2Neu = std::make_unique<TFmNSC_Solution_F2_NeuFirmeware>();
        nscF1 = std::make_unique<TFmNSC_Solution_F1>();
        morley = std::make_unique<TFmMorley_DXc>();
        zettler = std::make_unique<TFmZetlerLib>();
        FmEsser_IQ8C_M = iq8c.get();
        FmEsser_FlexS = flexes.get();
        FmEsser_IQ8C_Druck_2 = drucker2.get();
        FmDectomat_3400 = dectomat.get();
        FmNF300_NF5000 = notifier.get();
        FmNSC_Solution_F2 = nscF2.get();
        FmNSC_Solution_F2_NeuFirmeware = nscF2Neu.get();
        FmNSC_Solution_F1 = nscF1.get();
        FmMorley_DXc = morley.get();
        FmZetlerLib = zettler.get();
        LadeNSCSchluesselwoerter();
        auto& r = bmaLib.recognisers;
        r[10] = [](const QByteArray& l) { FmEsser_IQ8C_M->WerteSatzAus(l); };
        r[12] = [](const QByteArray& l) { FmEsser_FlexS->WerteAus(l); };
        r[15] = [](const QByteArray& l) { FmEsser_IQ8C_Druck_2->WerteSatzAus(l); };
        r[20] = [](const QByteArray& l) { FmDectomat_3400->WerteAus(l); };
        r[30] = [](const QByteArray& l) { FmNF300_NF5000->WerteSatzAus(l); };
        r[40] = [](const QByteArray& l) { FmNSC_Solution_F2->WerteAus(l); };
        r[41] = [](const QByteArray& l) { FmNSC_Solution_F2_NeuFirmeware->CheckDataRecord(l); };
        r[42] = [](const QByteArray& l) { FmNSC_Solution_F1->CheckDataRecord(l); };
        r[60] = [](const QByteArray& l) { FmMorley_DXc->WerteDatenSatzAus(l); };
        r[70] = [](const QByteArray& l) { FmZetlerLib->WerteDatenSatzAus(l); };
    }

    // The stored rows as comparable texts (the message ids aside).
    QStringList gespeicherteTexte()
    {
        QStringList result;
        for (const Gespeichert& g : gespeichert())
            result << QStringList{g.datum.toString(Qt::ISODate),
                                  g.uhrzeit.toString(Qt::ISODate),
                                  g.ereignis,
                                  g.melder,
                                  g.gruppe,
                                  g.text}
                          .join(QLatin1Char('|'));
        return result;
    }

    std::unique_ptr<PanelSimulator> panel;
    std::unique_ptr<TFmEsser_IQ8C_M> iq8c;
    std::unique_ptr<TFmEsser_FlexS> flexes;
    std::unique_ptr<TFmEsser_IQ8C_Druck_2> drucker2;
    std::unique_ptr<TFmDectomat_3400> dectomat;
    std::unique_ptr<TFmNF300_NF5000> notifier;
    std::unique_ptr<TFmNSC_Solution_F2> nscF2;
    std::unique_ptr<TFmNSC_Solution_F2_NeuFirmeware> nscF2Neu;
    std::unique_ptr<TFmNSC_Solution_F1> nscF1;
    std::unique_ptr<TFmMorley_DXc> morley;
    std::unique_ptr<TFmZetlerLib> zettler;
};

TEST_P(IntakePtyTest, EveryFixtureGivesOverThePortWhatItGivesLineByLine)
{
    const PanelCase& c = GetParam();
    const QDir dir(QStringLiteral(BRELINKA_FIXTURES "/panels/") + QLatin1String(c.folder));
    const QStringList fixtures = dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(fixtures.isEmpty());
    int mitMeldungen = 0;
    for (const QString& fixture : fixtures) {
        SCOPED_TRACE(fixture.toStdString());
        // Line by line, straight into the recogniser.
        loescheGespeicherte();
        erzeugeErkenner();
        const auto erkenner = bmaLib.recognisers.value(c.code);
        for (const QByteArray& line : fixtureLines(QLatin1String(c.folder) + QLatin1Char('/') + fixture))
            erkenner(line);
        settle();
        const QStringList erwartet = gespeicherteTexte();
        if (!erwartet.isEmpty())
            ++mitMeldungen;

        // The same bytes printed on the port, line by line with the printer's pauses.
        loescheGespeicherte();
        erzeugeErkenner();
        bmaLib.LeereZeilenpuffer();
        bmaLib.nrComm1->portName = panel->slavePath();
        bmaLib.nrComm1->open();
        panel->send(PanelSimulator::fixture(QLatin1String(c.folder) + QLatin1Char('/') + fixture), 2);
        if (!erwartet.isEmpty())
            QTest::qWaitFor([&] { return gespeicherteTexte().size() >= erwartet.size(); }, 3000);
        QTest::qWait(100);  // nothing more may come
        bmaLib.nrComm1->close();
        settle();
        EXPECT_EQ(gespeicherteTexte(), erwartet);
    }
    EXPECT_GT(mitMeldungen, 0) << "no fixture of " << c.folder << " gives a stored report";
}

INSTANTIATE_TEST_SUITE_P(Panels, IntakePtyTest, ::testing::ValuesIn(kPanels),
                         [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

}  // namespace

// Every recogniser's fixtures through the real intake: the panel prints on a
// pty, the shared port receives, the intake frames the lines and dispatches
// them by panel code. What is stored must be exactly what the same fixture
// gives when its lines are handed to the recogniser one by one (which the
// recognisers' own tests check against the expected reports).
#include "firepanelworld.h"

#include "firepanels/nsc_solution_f1.h"
#include "firepanels/recognisers.h"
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
    {"HekatronUsi4", 50, "hekatron_usi4"},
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
        alleErkenner.reset();
        FirePanelWorld::TearDown();
    }

    // Fresh recognisers, registered by panel code as the program does.
    void erzeugeErkenner()
    {
        alleErkenner.reset();
        alleErkenner = std::make_unique<SerialRecognisers>();
        LadeNSCSchluesselwoerter();
        SerialRecognisers::registerIn(bmaLib);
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
    std::unique_ptr<SerialRecognisers> alleErkenner;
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
            (void)QTest::qWaitFor([&] { return gespeicherteTexte().size() >= erwartet.size(); },
                                  3000);  // compared below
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

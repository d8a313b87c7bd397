// A maintenance for every serial panel family end to end: the wizard's
// interface test with the maker's own printout, two detector events on the
// pty, each stored, sent and confirmed by the local HTTPS cloud, and the end
// message once both are confirmed.
#include "roadworld.h"

namespace printouts {
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }
}  // namespace printouts

namespace {

using printouts::Family;

class MakerRoadTest : public RoadWorld, public ::testing::WithParamInterface<Family> {
protected:
    QByteArray print(int gruppe, int melder, const QByteArray& text) const
    {
        return GetParam().printout(gruppe, melder, text, QDateTime::currentDateTime());
    }
};

}  // namespace

TEST_P(MakerRoadTest, EveryEventIsStoredSentAndConfirmedAndTheEndFollows)
{
    const Family& maker = GetParam();
    hersteller = maker.hersteller;
    anlagenTyp = maker.anlagenTyp;
    druckerTyp = maker.druckerTyp;
    testEvent = print(1, 1, "Testmelder");

    ModalScript modal([this](QDialog& dialog) { return runModal(dialog); });
    ScriptedDialogs dialogs;
    expectInterfaceTest(dialogs);
    ASSERT_EQ(FmMain->FormShow(), 24);

    onWartung = [this] {
        panel.send(print(3, 2, "Lager B\x81ro") + print(14, 7, "Halle"), 20);
        ASSERT_TRUE(QTest::qWaitFor([this] { return confirmed() == 2; }, kWaitMs)) << events() << " stored";
        FmWartung->WartungBeenden();
    };
    FmMain->buttonPruefungStarten()->click();

    EXPECT_TRUE(dialogs.allAnswered());
    EXPECT_EQ(sent, (QStringList{"1/900", "2/920", "3/2", "3/3", "4/950"}));
    EXPECT_EQ(events(), 2);
    EXPECT_EQ(scalar(QStringLiteral("Select count(*) from Wartung where WartungStatus = 2 and CloudStatus = 1 "
                                    "and EndeGesendet = 1")),
              1);

    QSqlQuery rows(FmSQLLib->database());
    ASSERT_TRUE(
        rows.exec(QStringLiteral("Select Gruppe, Melder, MelderText, MITID_Cloud from WartDetail order by SatzID")));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString().trimmed().toInt(), 3);
    EXPECT_EQ(rows.value(1).toString().trimmed().toInt(), 2);
    EXPECT_EQ(rows.value(2).toString().trimmed(),
              maker.printsText ? QStringLiteral("Lager Büro") : QStringLiteral("Kein Text vorhanden"));
    EXPECT_EQ(rows.value(3).toInt(), 2);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.value(0).toString().trimmed().toInt(), 14);
    EXPECT_EQ(rows.value(1).toString().trimmed().toInt(), 7);
}

INSTANTIATE_TEST_SUITE_P(SerialPanels, MakerRoadTest, ::testing::ValuesIn(printouts::families()),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

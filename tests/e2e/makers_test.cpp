// A maintenance for every serial panel family end to end: the wizard's
// interface test with the maker's own printout, two detector events on the
// pty, each stored, sent and confirmed by the local HTTPS cloud, and the end
// message once both are confirmed. The panels on a port of their own (the
// ESPA receiver, the display converter) take the same road.
#include "roadworld.h"

#include "firepanels/hekatron_wandler.h"
#include "peers/espamaster.h"
#include "peers/wandlergen.h"
#include "platform/codepage.h"

#include <vector>

namespace printouts {
void PrintTo(const Family& family, std::ostream* os) { *os << family.name; }
}  // namespace printouts

namespace {

using printouts::Family;

// A Detectomat 3500 call over ESPA 4.4.4: select, the block with its check
// and EOT; the call text in the panel's ANSI code page.
QByteArray espaRuf(int g, int m, const QByteArray& text, const QDateTime& at)
{
    const QByteArray anzeige = at.toString(QStringLiteral("HH:mm:ss dd.MM.yyyy")).toLatin1() + " Feuer "
        + QByteArray::number(g) + "/" + QByteArray::number(m) + " " + platform::toAnsi(platform::fromOem(text));
    const QByteArray block = EspaMaster::ruf("1", anzeige);
    return QByteArray("1\x05"
                      "2\x05")
        + block + EspaMaster::bcc(block) + "\x04";
}

// The display of a Hekatron panel behind the converter as pixel rows: date
// line, text, group line and the keyword.
QByteArray wandlerAnzeige(int g, int m, const QByteArray& text, const QDateTime& at)
{
    const wandlergen::WandlerGenerator generator([](QChar c) -> std::optional<wandlergen::Zelle> {
        if (const auto glyph = WandlerDecoder::glyph(c))
            return glyph->zeilen;
        return std::nullopt;
    });
    return generator.anzeige({at.toString(QStringLiteral("dd.MM.yy HH:mm:ss")), platform::fromOem(text),
                              QStringLiteral("GRUPPE %1/%2").arg(g).arg(m), QStringLiteral("FEUER")});
}

std::vector<Family> alleFamilien()
{
    std::vector<Family> alle = printouts::families();
    alle.push_back({"Detectomat3500Espa", 22, 1, 2, 1, true, espaRuf});
    alle.push_back({"HekatronWandler", 51, 4, 1, 1, true, wandlerAnzeige});
    return alle;
}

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

INSTANTIATE_TEST_SUITE_P(SerialPanels, MakerRoadTest, ::testing::ValuesIn(alleFamilien()),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

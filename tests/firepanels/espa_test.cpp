#include "firepanels/espa.h"
#include "peers/espamaster.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using espa::ACK;
using espa::ENQ;
using espa::EOT;
using espa::ETX;
using espa::NAK;
using espa::SOH;
using espa::STX;

QByteArray b(const char* text) { return QByteArray(text); }
QByteArray ctl(char c) { return QByteArray(1, c); }

// The data block of the standard's worked example: SOH "1" STX "1" US "123"
// RS "5" US "3" RS "6" US "3" ETX.
QByteArray beispielBlock()
{
    QByteArray block;
    block += SOH;
    block += '1';
    block += STX;
    block += "1\x1F"
             "123\x1E"
             "5\x1F"
             "3\x1E"
             "6\x1F"
             "3";
    block += ETX;
    return block;
}

TEST(EspaCodes, PollClassesAndReplies)
{
    struct Fall {
        QByteArray packet;
        int pollKlasse;
        int antwortKlasse;
        char antwort;
    };
    const QByteArray sohEtx = ctl(SOH) + "1" + ctl(STX) + "x" + ctl(ETX);
    const Fall faelle[] = {
        {b("1") + ENQ, 1, 0, 0},
        {b("1") + ENQ + "2" + ENQ, 2, 2, ACK},
        {b("2") + ENQ, 3, 1, EOT},
        {ctl(ENQ), -1, 0, 0},
        {b("3") + ENQ, -1, 0, 0},
        {b("12"), -1, 0, 0},  // no ENQ
        {b("x2y") + ENQ, 3, 1, EOT},  // "2" anywhere
        {QByteArray(), -1, 0, 0},
        {sohEtx, -1, 3, ACK},
        {ctl(SOH) + "12" + ENQ, 2, 4, NAK},  // SOH decides before the select
        {ctl(SOH) + "x" + EOT, -1, 4, NAK},
        {ctl(EOT), -1, 0, 0},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.packet.toHex().toStdString());
        EXPECT_EQ(espa::CheckPollen(f.packet), f.pollKlasse);
        EXPECT_EQ(espa::CheckString(f.packet), f.antwortKlasse);
        const espa::Antwort a = espa::PruefeString(f.packet);
        EXPECT_EQ(a.klasse, f.antwortKlasse);
        EXPECT_EQ(a.zeichen, f.antwort);
    }
}

TEST(EspaCodes, BlockCheck)
{
    const QByteArray block = beispielBlock();
    EXPECT_EQ(espa::bcc(block), char(0x2D));
    EXPECT_EQ(EspaMaster::bcc(block), char(0x2D));  // the test master agrees
    // Bytes before SOH and after ETX do not count.
    EXPECT_EQ(espa::bcc(b("1") + ENQ + block + "zz"), char(0x2D));
    EXPECT_EQ(espa::bcc(b("no start") + ETX), char(0));

    EXPECT_TRUE(espa::bccPasst(block, char(0x2D)));
    EXPECT_TRUE(espa::bccPasst(block, char(0xAD)));  // the same in its low 7 bits
    EXPECT_FALSE(espa::bccPasst(block, char(0x2C)));
    EXPECT_FALSE(espa::bccPasst(block, char(0x6D)));
}

TEST(EspaCodes, DisplayForm)
{
    struct Fall {
        QString text;
        QString erwartet;
    };
    const Fall faelle[] = {
        {QStringLiteral("7"), QStringLiteral("7 ")},   {QStringLiteral("!&"), QStringLiteral("! & ")},
        {QStringLiteral(" "), QStringLiteral("[ ] ")}, {QStringLiteral("aÜ/"), QStringLiteral(" a Ü /")},
        {QStringLiteral("\r"), QStringLiteral(" \r")},  // CR is no named character
        {QString(QChar(0)), QStringLiteral("NUL ")},
    };
    for (const Fall& f : faelle)
        EXPECT_EQ(espa::StrConvert(f.text), f.erwartet) << f.erwartet.toStdString();

    const char namen[][4] = {"SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "LF", "DLE",
                             "DC4", "NAK", "VT",  "ETB", "ESC", "RS",  "US"};
    const char codes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x0A, 0x10, 0x14, 0x15, 0x0B, 0x17, 0x1B, 0x1E, 0x1F};
    for (size_t i = 0; i < sizeof codes; ++i)
        EXPECT_EQ(espa::StrConvert(QString(QChar(codes[i]))), QLatin1String(namen[i]) + QLatin1Char(' '));

    EXPECT_EQ(espa::StrConvert(QString::fromLatin1(beispielBlock())),
              QStringLiteral("SOH 1 STX 1 US 1 2 3 RS 5 US 3 RS 6 US 3 ETX "));
}

// Everything a framer hands out, in order, as readable entries.
struct Protokoll {
    QStringList eintraege;
    QByteArray gesendet;
    QList<QByteArray> telegramme;

    espa::Framer::Handler handler()
    {
        return {
            .pollKlasse = [this](int k) { eintraege << QStringLiteral("poll %1").arg(k); },
            .entschieden = [this](const espa::Antwort& a) { eintraege << QStringLiteral("klasse %1").arg(a.klasse); },
            .senden =
                [this](char c) {
                    gesendet += c;
                    eintraege << QStringLiteral("sende %1").arg(int(c));
                },
            .telegramm =
                [this](const QByteArray& t) {
                    telegramme << t;
                    eintraege << QStringLiteral("telegramm");
                },
            .pruefzeichenFalsch = [this](const QByteArray&,
                                         char c) { eintraege << QStringLiteral("falsch %1").arg(int(uchar(c))); },
            .ueberlauf = [this](qsizetype n) { eintraege << QStringLiteral("ueberlauf %1").arg(n); },
        };
    }
};

class EspaFramerTest : public ::testing::TestWithParam<bool> {
protected:
    // Whole sequences or byte by byte: the framing must not depend on how the port cuts them.
    void feed(const QByteArray& bytes)
    {
        if (GetParam()) {
            for (const char c : bytes)
                framer.feed(ctl(c));
        } else {
            framer.feed(bytes);
        }
    }
    QByteArray neu()
    {
        const QByteArray n = log.gesendet.mid(gelesen);
        gelesen = log.gesendet.size();
        return n;
    }

    Protokoll log;
    espa::Framer framer{log.handler()};
    qsizetype gelesen = 0;
};

TEST_P(EspaFramerTest, WorkedExampleOfTheStandard)
{
    feed(b("1") + ENQ + "2" + ENQ);
    EXPECT_EQ(neu(), ctl(ACK));
    EXPECT_TRUE(framer.DataPacket().isEmpty());

    const QByteArray block = beispielBlock();
    feed(block);
    EXPECT_EQ(neu(), QByteArray()) << "no reply before the block check";
    EXPECT_TRUE(framer.wartetAufPruefzeichen());
    feed(ctl(0x2D));
    EXPECT_EQ(neu(), ctl(ACK));
    ASSERT_EQ(log.telegramme.size(), 1);
    EXPECT_EQ(log.telegramme[0], block);  // SOH to ETX, without the check
    EXPECT_TRUE(framer.DataPacket().isEmpty());

    feed(ctl(EOT));
    EXPECT_EQ(neu(), QByteArray());
    feed(b("2") + ENQ);
    EXPECT_EQ(neu(), ctl(EOT));
    EXPECT_TRUE(framer.DataPacket().isEmpty());

    // The reply goes out before the telegram is handed on.
    const QStringList erwartet = {"poll 1",    "poll 2",   "klasse 2", "sende 6",  "klasse 3", "sende 6",
                                  "telegramm", "klasse 0", "poll 3",   "klasse 1", "sende 4"};
    EXPECT_EQ(log.eintraege, erwartet);
}

TEST_P(EspaFramerTest, BlockCheckDecidesBetweenAckAndNak)
{
    const QByteArray block = beispielBlock();
    feed(block + char(0x2C));
    EXPECT_EQ(neu(), ctl(NAK));
    EXPECT_TRUE(log.telegramme.isEmpty());
    EXPECT_TRUE(log.eintraege.contains(QStringLiteral("falsch 44")));
    EXPECT_TRUE(framer.DataPacket().isEmpty());

    // Repeated with a check that differs only in the eighth bit: accepted.
    feed(block + char(0xAD));
    EXPECT_EQ(neu(), ctl(ACK));
    EXPECT_EQ(log.telegramme.size(), 1);
}

// The byte after ETX is the block check whatever its value; it never starts
// the next packet, so the closing EOT gets no reply.
TEST_P(EspaFramerTest, BlockCheckThatLooksLikeAControlCharacter)
{
    for (const char ziel : {SOH, ETX, EOT, ENQ, char(0x32)}) {
        SCOPED_TRACE(int(ziel));
        // A display text whose last character makes the check come out as ziel.
        QByteArray block;
        for (int c = 0x20; c < 0x7F; ++c) {
            block = EspaMaster::ruf("100", QByteArray("TestA ") + char(c));
            if (espa::bcc(block) == ziel)
                break;
        }
        ASSERT_EQ(espa::bcc(block), ziel);
        const qsizetype vorher = log.telegramme.size();
        feed(block + ziel);
        EXPECT_EQ(neu(), ctl(ACK));
        EXPECT_EQ(log.telegramme.size(), vorher + 1);
        feed(ctl(EOT));
        EXPECT_EQ(neu(), QByteArray());
        EXPECT_TRUE(framer.DataPacket().isEmpty());
    }
}

TEST_P(EspaFramerTest, SequencesOfOtherStationsDoNotStay)
{
    // "1" ENQ waits for the second half of the select.
    feed(b("1") + ENQ);
    EXPECT_EQ(neu(), QByteArray());
    EXPECT_EQ(framer.DataPacket(), b("1") + ENQ);
    // A select of station 3 is dropped, so the poll that follows is a poll.
    feed(b("3") + ENQ);
    EXPECT_TRUE(framer.DataPacket().isEmpty());
    feed(b("2") + ENQ);
    EXPECT_EQ(neu(), ctl(EOT));

    // A bare ENQ and a poll of another station leave nothing behind either.
    for (const QByteArray& fremd : {ctl(ENQ), b("3") + ENQ}) {
        feed(fremd);
        EXPECT_TRUE(framer.DataPacket().isEmpty());
        feed(b("2") + ENQ);
        EXPECT_EQ(neu(), ctl(EOT));
    }

    // A repeated first half still makes a select with the second one.
    feed(b("1") + ENQ + "1" + ENQ);
    EXPECT_EQ(framer.DataPacket(), b("1") + ENQ);
    feed(b("2") + ENQ);
    EXPECT_EQ(neu(), ctl(ACK));
}

TEST_P(EspaFramerTest, BrokenTelegramIsRefusedAtItsEot)
{
    feed(ctl(SOH) + "1" + ctl(STX) + "1\x1F" + "12" + ctl(EOT));
    EXPECT_EQ(neu(), ctl(NAK));
    EXPECT_TRUE(log.telegramme.isEmpty());
    EXPECT_TRUE(framer.DataPacket().isEmpty());
    // Bytes before a packet's end stay across receive events.
    feed(b("x"));
    feed(b("1") + ENQ);
    EXPECT_EQ(framer.DataPacket(), b("x1") + ENQ);
}

TEST_P(EspaFramerTest, PacketWithoutEndIsBounded)
{
    const QByteArray muell(espa::Framer::maxPacket() * 3 + 10, 'x');
    feed(muell);
    EXPECT_LE(framer.DataPacket().size(), espa::Framer::maxPacket());
    EXPECT_EQ(log.eintraege.filter(QStringLiteral("ueberlauf")),
              QStringList{QStringLiteral("ueberlauf %1").arg(espa::Framer::maxPacket())});
    EXPECT_EQ(neu(), QByteArray());

    // A packet end resets it; the link works on.
    feed(ctl(EOT));
    feed(b("1") + ENQ + "2" + ENQ);
    EXPECT_EQ(neu(), ctl(ACK));
    const QByteArray block = EspaMaster::ruf("100", "Test");
    feed(block + EspaMaster::bcc(block));
    EXPECT_EQ(neu(), ctl(ACK));
    EXPECT_EQ(log.telegramme, QList<QByteArray>{block});
    feed(muell);
    EXPECT_EQ(log.eintraege.filter(QStringLiteral("ueberlauf")).size(), 2);
}

// A station that sends as well: its bid answers a poll, and the ACK or NAK
// that answers it is handed over and does not stay in the buffer; inside a
// telegram and as its block check the same bytes are data.
TEST_P(EspaFramerTest, OwnerBidsAndHearsTheAnswerToWhatItSent)
{
    bool bieten = true;
    QList<char> quittungen;
    QList<QByteArray> pakete;
    QList<char> nur7Bit;
    espa::Framer::Handler h = log.handler();
    h.poll = [&] {
        if (!bieten)
            return false;
        log.gesendet += b("1") + ENQ + "2" + ENQ;
        return true;
    };
    h.quittung = [&](char c) { quittungen << c; };
    h.paket = [&](const QByteArray& p) { pakete << p; };
    h.pruefzeichen7Bit = [&](const QByteArray&, char c) { nur7Bit << c; };
    framer = espa::Framer(h);

    feed(b("2") + ENQ);
    EXPECT_EQ(neu(), b("1") + ENQ + "2" + ENQ) << "the bid instead of EOT";
    feed(ctl(ACK));
    EXPECT_EQ(quittungen, QList<char>{ACK});
    EXPECT_TRUE(framer.DataPacket().isEmpty()) << "a handled ACK leaves the buffer";
    bieten = false;
    feed(b("2") + ENQ);
    EXPECT_EQ(neu(), ctl(EOT)) << "the next poll is answered";
    feed(ctl(NAK));
    EXPECT_EQ(quittungen, (QList<char>{ACK, NAK}));

    // An ACK inside a telegram and a block check equal to ACK or NAK are no answers.
    QByteArray block;
    for (const char ziel : {ACK, NAK}) {
        for (int c = 0x20; c < 0x7F; ++c) {
            block = EspaMaster::ruf("1", QByteArray("Ruf ") + char(c));
            if (espa::bcc(block) == ziel)
                break;
        }
        ASSERT_EQ(espa::bcc(block), ziel);
        feed(block + ziel);
        EXPECT_EQ(neu(), ctl(ACK));
        EXPECT_EQ(log.telegramme.last(), block);
        EXPECT_EQ(pakete.last(), block + ziel);
    }
    const QByteArray mitAck = EspaMaster::ruf("1", b("a") + ACK + "b");
    feed(mitAck + EspaMaster::bcc(mitAck));
    EXPECT_EQ(log.telegramme.last(), mitAck);
    EXPECT_EQ(quittungen.size(), 2);

    // A check that matches in 7 bits only is accepted and named.
    feed(mitAck + char(EspaMaster::bcc(mitAck) ^ 0x80));
    EXPECT_EQ(neu().right(1), ctl(ACK));
    EXPECT_EQ(nur7Bit, QList<char>{char(EspaMaster::bcc(mitAck) ^ 0x80)});
}

INSTANTIATE_TEST_SUITE_P(Cuts, EspaFramerTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("ByteByByte") : std::string("Whole");
});

TEST(EspaFramer, OwnersKeepTheirOwnBuffers)
{
    Protokoll a;
    Protokoll bLog;
    espa::Framer erster{a.handler()};
    espa::Framer zweiter{bLog.handler()};
    erster.feed(b("1") + ENQ);
    zweiter.feed(b("2") + ENQ);
    EXPECT_EQ(erster.DataPacket(), b("1") + ENQ);
    EXPECT_EQ(bLog.gesendet, ctl(EOT));
    EXPECT_TRUE(a.gesendet.isEmpty());
}

}  // namespace

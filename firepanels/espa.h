#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The receiving side of an ESPA 4.4.4 link: control characters, the
// classification of poll and select sequences, the reply decision, the block
// check and the display form of a telegram. No window and no port: the owner
// feeds received bytes into a Framer and sends the replies it hands back.
namespace espa {

constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char ENQ = 0x05;
constexpr char ACK = 0x06;
constexpr char NAK = 0x15;
constexpr char RS = 0x1E;
constexpr char US = 0x1F;

// Poll class of a packet ("contains" means anywhere in it): 1 with ENQ and
// "1" but no "2"; 2 with ENQ, "1" and "2"; 3 with ENQ and "2" but no "1"; -1
// otherwise.
int CheckPollen(const QByteArray& packet);

// Reply class of a packet, the first matching row deciding: 3 SOH and ETX (a
// data telegram); 4 SOH without ETX (a broken telegram); 2 ENQ, "1" and "2"
// (select); 1 ENQ and "2" without "1" (poll); 0 otherwise.
int CheckString(const QByteArray& packet);

// The reply decision: the class of CheckString and the one control character
// that answers it (ACK for 3 and 2, NAK for 4, EOT for 1); 0 means no reply.
struct Antwort {
    int klasse = 0;
    char zeichen = 0;
};
Antwort PruefeString(const QByteArray& packet);

// Block check: XOR of the bytes after the first SOH up to and including the
// first ETX after it; 0 when the block has no SOH.
char bcc(const QByteArray& block);
// A received check is accepted when it matches the computed one in its low 7 bits.
bool bccPasst(const QByteArray& block, char empfangen);

// A telegram for the logs: a digit, "!" and "&" followed by a blank; the
// control characters NUL SOH STX ETX EOT ENQ ACK LF DLE DC4 NAK VT ETB ESC RS
// US as their names followed by a blank; a blank as "[ ] "; every other
// character as a blank followed by it.
QString StrConvert(const QString& text);

// Frames the received bytes of one link, keeps its packet buffer across
// receive events, and decides the replies. Each owner holds its own framer.
//
// Per byte: ENQ ends a poll or select when the packet's poll class is 2 or 3
// (answered, emptied); "1" ENQ, the first half of a select, stays for the
// second half, a poll or select of another station is dropped. ETX ends a
// packet: a data telegram (SOH ... ETX) is answered when its block check, the
// byte after the ETX, has arrived (ACK and handed on when it matches, NAK
// and dropped when not); any other packet is answered at once. EOT ends a
// packet and is answered (NAK for a telegram that broke off). A packet that
// grows beyond maxPacket() bytes without an end is dropped.
//
// For an owner that also sends (a station that bids for the line): with
// `poll` set, a poll is answered by the owner when it returns true (its bid)
// instead of with EOT; with `quittung` set, an ACK or NAK outside a telegram
// answers what the owner sent: it is handed to the owner and leaves the
// buffer, so the next poll or select is classified on its own.
class Framer {
public:
    static constexpr char EndOfPacketPollen = ENQ;
    static constexpr char EndOfPacketSatz = ETX;
    static constexpr char EndOfEOF = EOT;
    static constexpr qsizetype kMaxPacket = 4096;

    // Called in the order the bytes arrived; each may be empty.
    struct Handler {
        std::function<void(int klasse)> pollKlasse;  // the poll class at every ENQ
        std::function<void(const Antwort&)> entschieden;  // every reply decision, also those without a reply
        std::function<void(char zeichen)> senden;  // a reply to go out
        std::function<void(const QByteArray& telegramm)> telegramm;  // SOH ... ETX with a good check, after its ACK
        std::function<void(const QByteArray& telegramm, char pruefzeichen)> pruefzeichenFalsch;  // after its NAK
        std::function<void(qsizetype verworfen)> ueberlauf;  // once until a packet ends again
        // Every packet that ends, before its reply; a telegram with its block check.
        std::function<void(const QByteArray& packet)> paket;
        std::function<bool()> poll;  // a poll: true when the owner has answered it itself
        std::function<void(char zeichen)> quittung;  // ACK or NAK outside a telegram
        // A telegram whose check matches in its low 7 bits only; accepted (after its ACK).
        std::function<void(const QByteArray& telegramm, char pruefzeichen)> pruefzeichen7Bit;
    };

    explicit Framer(Handler handler = {}) : m_handler(std::move(handler)) { }

    void feed(const QByteArray& bytes);

    const QByteArray& DataPacket() const { return m_packet; }
    // True between the ETX of a data telegram and its block check.
    bool wartetAufPruefzeichen() const { return m_wartetAufBcc; }
    void clear();
    static constexpr qsizetype maxPacket() { return kMaxPacket; }

private:
    void byte(char c);
    void antworte(const QByteArray& packet);
    void pruefzeichen(char c);
    void packetEnde();

    Handler m_handler;
    QByteArray m_packet;
    bool m_wartetAufBcc = false;
    bool m_ueberlaufGemeldet = false;
};

}  // namespace espa

/*
 * Turns the received bytes of a serial link into packets, decides the one-character reply to each
 * and checks telegrams. Framer::feed passes bytes singly to byte(), which collects them in
 * m_packet until ENQ, ETX or EOT ends a packet; antworte() then asks PruefeString for the reply. A
 * data telegram waits, marked by m_wartetAufBcc, for one more byte, which pruefzeichen() tests
 * with bccPasst. The buffer is emptied before a packet goes to the handlers, and a handler left
 * empty is skipped. StrConvert stands apart and formats text for display.
 */
#include "firepanels/espa.h"

namespace espa {

namespace {

const char* steuerzeichenName(char16_t c)
{
    switch (c) {
    case 0x00: return "NUL ";
    case 0x01: return "SOH ";
    case 0x02: return "STX ";
    case 0x03: return "ETX ";
    case 0x04: return "EOT ";
    case 0x05: return "ENQ ";
    case 0x06: return "ACK ";
    case 0x0A: return "LF ";
    case 0x0B: return "VT ";
    case 0x10: return "DLE ";
    case 0x14: return "DC4 ";
    case 0x15: return "NAK ";
    case 0x17: return "ETB ";
    case 0x1B: return "ESC ";
    case 0x1E: return "RS ";
    case 0x1F: return "US ";
    default: return nullptr;
    }
}

}  // namespace

int CheckPollen(const QByteArray& packet)
{
    if (!packet.contains(ENQ))
        return -1;
    const bool eins = packet.contains('1');
    const bool zwei = packet.contains('2');
    if (eins && zwei)
        return 2;
    if (eins)
        return 1;
    if (zwei)
        return 3;
    return -1;
}

int CheckString(const QByteArray& packet)
{
    // SOH is tested first: a telegram may itself contain "1", "2" or ENQ and must not be taken for
    // a poll or select.
    if (packet.contains(SOH))
        return packet.contains(ETX) ? 3 : 4;
    if (packet.contains(ENQ) && packet.contains('2'))
        return packet.contains('1') ? 2 : 1;
    return 0;
}

Antwort PruefeString(const QByteArray& packet)
{
    const int klasse = CheckString(packet);
    switch (klasse) {
    case 3:
    case 2: return {klasse, ACK};
    case 4: return {klasse, NAK};
    case 1: return {klasse, EOT};
    default: return {klasse, 0};
    }
}

char bcc(const QByteArray& block)
{
    const qsizetype soh = block.indexOf(SOH);
    if (soh < 0)
        return 0;
    // For SOH "1" STX "A" ETX the value runs through 0x31, 0x33 and 0x72 to 0x71. Without an ETX
    // the loop runs to the end of the block.
    char pruef = 0;
    for (qsizetype i = soh + 1; i < block.size(); ++i) {
        pruef = static_cast<char>(pruef ^ block[i]);
        if (block[i] == ETX)
            break;
    }
    return pruef;
}

// The mask drops bit 7, so a received 0x71 or 0xF1 matches a computed 0x71.
bool bccPasst(const QByteArray& block, char empfangen) { return ((bcc(block) ^ empfangen) & 0x7F) == 0; }

// STX, "7", "A" and a blank become "STX 7  A[ ] ".
QString StrConvert(const QString& text)
{
    QString ergebnis;
    ergebnis.reserve(text.size() * 3);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if ((c >= u'0' && c <= u'9') || c == u'!' || c == u'&') {
            ergebnis += ch;
            ergebnis += u' ';
        } else if (const char* name = steuerzeichenName(c)) {
            ergebnis += QLatin1String(name);
        } else if (c == u' ') {
            ergebnis += QLatin1String("[ ] ");
        } else {
            ergebnis += u' ';
            ergebnis += ch;
        }
    }
    return ergebnis;
}

void Framer::feed(const QByteArray& bytes)
{
    for (const char c : bytes)
        byte(c);
}

void Framer::clear()
{
    m_packet.clear();
    m_wartetAufBcc = false;
    m_ueberlaufGemeldet = false;
}

void Framer::packetEnde()
{
    m_packet.clear();
    m_ueberlaufGemeldet = false;
}

void Framer::byte(char c)
{
    // The check byte can have any value: a 0x04 or 0x05 here must not be read as EOT or ENQ, so
    // this test precedes all framing.
    if (m_wartetAufBcc) {
        pruefzeichen(c);
        return;
    }
    if (m_packet.size() >= kMaxPacket) {
        const qsizetype verworfen = m_packet.size();
        m_packet.clear();
        // The flag stays set until packetEnde() or clear(), so a long run of bytes without an end
        // is reported once and not at every 4096 bytes.
        if (!m_ueberlaufGemeldet) {
            m_ueberlaufGemeldet = true;
            if (m_handler.ueberlauf)
                m_handler.ueberlauf(verworfen);
        }
    }
    if ((c == ACK || c == NAK) && m_handler.quittung && !m_packet.contains(SOH)) {
        m_handler.quittung(c);
        return;
    }
    m_packet.append(c);

    if (c == EndOfPacketPollen) {
        const int klasse = CheckPollen(m_packet);
        if (m_handler.pollKlasse)
            m_handler.pollKlasse(klasse);
        if (klasse == 2 || klasse == 3) {
            const QByteArray packet = m_packet;
            packetEnde();
            antworte(packet);
        } else if (!m_packet.contains(SOH)) {
            // Only "1" ENQ waits for the second half of a select; a poll or
            // select of another station must not change the next reply.
            const qsizetype vorher = m_packet.size() > 1 ? m_packet.lastIndexOf(ENQ, m_packet.size() - 2) : -1;
            // With "1" ENQ "5" ENQ, vorher is 1 and letzte is "5" ENQ, so the buffer is emptied;
            // "1" ENQ alone stays, and a following "2" ENQ makes class 2. The size test spares a
            // lone ENQ the start index -1, which Qt counts from the end.
            const QByteArray letzte = m_packet.mid(vorher + 1);
            m_packet = CheckPollen(letzte) == 1 ? letzte : QByteArray();
        }
    } else if (c == EndOfPacketSatz) {
        if (m_packet.contains(SOH)) {
            m_wartetAufBcc = true;  // answered when the block check has arrived
        } else {
            const QByteArray packet = m_packet;
            packetEnde();
            antworte(packet);
        }
    } else if (c == EndOfEOF) {
        const QByteArray packet = m_packet;
        packetEnde();
        antworte(packet);
    }
}

void Framer::antworte(const QByteArray& packet)
{
    if (m_handler.paket)
        m_handler.paket(packet);
    Antwort antwort = PruefeString(packet);
    // The owner is asked only for class 1, and before entschieden, so the reported decision
    // already shows 0 when its bid went out.
    if (antwort.klasse == 1 && m_handler.poll && m_handler.poll())
        antwort.zeichen = 0;  // the owner's bid went out instead
    if (m_handler.entschieden)
        m_handler.entschieden(antwort);
    if (antwort.zeichen && m_handler.senden)
        m_handler.senden(antwort.zeichen);
}

void Framer::pruefzeichen(char c)
{
    m_wartetAufBcc = false;
    const QByteArray telegramm = m_packet;
    packetEnde();
    if (m_handler.paket)
        m_handler.paket(telegramm + c);
    const bool passt = bccPasst(telegramm, c);
    const Antwort antwort{3, passt ? ACK : NAK};
    if (m_handler.entschieden)
        m_handler.entschieden(antwort);
    if (m_handler.senden)
        m_handler.senden(antwort.zeichen);
    if (passt) {
        // Accepted and yet unequal means that only bit 7 differs.
        if (c != bcc(telegramm) && m_handler.pruefzeichen7Bit)
            m_handler.pruefzeichen7Bit(telegramm, c);
        if (m_handler.telegramm)
            m_handler.telegramm(telegramm);
    } else if (m_handler.pruefzeichenFalsch) {
        m_handler.pruefzeichenFalsch(telegramm, c);
    }
}

}  // namespace espa

/*
 * Builds the bytes of a fire alarm printout in the layouts of several panel families. Each layout
 * is a function of group, detector, text and time with the same signature, so families() can list
 * them in a table and callers can use any entry alike. The text is inserted byte for byte, so the
 * caller has to encode it for the panel first.
 */
#include "peers/printouts.h"

#include <array>

namespace printouts {

namespace {

QByteArray stamp(const QDateTime& at, const char* format) { return at.toString(QLatin1String(format)).toLatin1(); }

// Pads with leading zeros but does not cut: zahl(7, 4) gives "0007" and zahl(12345, 4) gives
// "12345".
QByteArray zahl(int n, int breite) { return QByteArray::number(n).rightJustified(breite, '0'); }

QByteArray nummer(int n) { return QByteArray::number(n); }

// German month abbreviations as the panels print them, "Mär" in the 8-bit form they send.
QByteArray monat(const QDateTime& at)
{
    static const std::array<const char*, 12> namen = {"Jan", "Feb", "M\xe4r", "Apr", "Mai", "Jun",
                                                      "Jul", "Aug", "Sep",    "Okt", "Nov", "Dez"};
    // month() counts from 1 and is 0 for an invalid date, so `at` has to be valid.
    return namen[std::size_t(at.date().month() - 1)];
}

QByteArray esserFlexES(int g, int m, const QByteArray& text, const QDateTime& at)
{
    // The literal is split after \x1b because a hex escape takes in all hex digits that follow,
    // and the F of the next word is one. The same holds for the other layouts that begin this way.
    return "\x18\x1b"
           "F E U E R                   "
        + stamp(at, "HH:mm dd.MM.") + "\r\nGruppe: " + zahl(g, 4) + "  Melder: " + zahl(m, 2) + "\r\n   " + text
        + "\r\n";
}

// The text parameter has no name because this layout prints no text line.
QByteArray esserDrucker2(int g, int m, const QByteArray&, const QDateTime& at)
{
    return "\x1b"
           "F E U E R                   "
        + stamp(at, "HH:mm dd.MM.") + "\r\nGruppe: " + nummer(g) + " Melder: " + nummer(m) + "\r\n";
}

QByteArray detectomat3004(int g, int m, const QByteArray& text, const QDateTime& at)
{
    return stamp(at, "dd-MM-yy  HH:mm:ss") + "\r\nAW: Brand\r\n  " + text + "\r\nTA:G" + nummer(g) + " M" + nummer(m)
        + "\r\n";
}

QByteArray notifier(int g, int m, const QByteArray& text, const QDateTime& at)
{
    // The date is put together from separate stamps so that monat() can supply the month: 5 May
    // 2024 becomes "05 Mai 24".
    return "FEUERALARM " + stamp(at, "dd ") + monat(at) + stamp(at, " yy HH:mm:ss") + " * FEUERALARM *\r\nGruppe "
        + nummer(g) + "/" + nummer(m) + " SMT4 R\r\nOrt: " + text + " Messw: 20\r\n";
}

// NSC Solution F2 up to firmware 13.99.
QByteArray nscF2(int g, int m, const QByteArray& text, const QDateTime& at)
{
    return "\x1b" + stamp(at, "dd-MM-yyyy  HH:mm:ss") + "\r\nAlarm\r\nGruppe " + zahl(g, 4) + " Melder " + zahl(m, 2)
        + "\r\nRauchmelder\r\n" + text + "\r\n";
}

// The record form of NSC Solution F1 and of F2 from firmware 14.
QByteArray nscSatz(int g, int m, const QByteArray& text, const QDateTime& at)
{
    // Group 12, detector 3 appears as "012/03".
    return stamp(at, "dd-MM-yyyy  HH:mm:ss") + "\r\nALARM\r\n" + text + "\r\nGruppe " + zahl(g, 3) + "/" + zahl(m, 2)
        + " [Rauchmelder]\r\n- - - -\r\n";
}

// Hekatron Integral behind a USI4: the alarm line with the weekday before
// the date, a second line, the text line.
QByteArray hekatronUsi4(int g, int m, const QByteArray& text, const QDateTime& at)
{
    static const std::array<const char*, 7> tage = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the minus one; this too needs a
    // valid date.
    return "\x18\x1b"
           "FEUER    GRUPPE "
        + nummer(g) + "/" + nummer(m) + "  " + tage[std::size_t(at.date().dayOfWeek() - 1)] + ","
        + stamp(at, "dd.MM.yyyy HH:mm") + "\r\nMelder " + nummer(m) + " Rauchmelder\r\n" + text + "\r\n";
}

QByteArray morley(int g, int m, const QByteArray& text, const QDateTime& at)
{
    // Here the text shares the line with the element number, and the alarm line comes last.
    return "\x1b" + stamp(at, "dd/MM/yy HH:mm:ss") + "\r\nElement: " + zahl(g, 3) + "/" + zahl(m, 2) + " " + text
        + "\r\n\x18 FEUERALARM\r\n";
}

QByteArray zettler(int g, int m, const QByteArray& text, const QDateTime& at)
{
    return "Brandalarm          Mgr " + zahl(g, 3) + "-" + zahl(m, 2) + "      " + stamp(at, "HH:mm:ss") + "      "
        + stamp(at, "dd-") + monat(at) + stamp(at, "-yy") + "\r\n          " + text + "\r\n";
}

}  // namespace

QByteArray esserIq8c(int g, int m, const QByteArray& text, const QDateTime& at)
{
    return "\x18\x1b"
           "F E U E R                    "
        + stamp(at, "HH:mm dd.MM.") + "\r\nGruppe: " + nummer(g) + " Melder:" + zahl(m, 2) + "\r\n" + text + "\r\n";
}

const std::vector<Family>& families()
{
    // Built on the first call and kept until the program ends, so references to entries stay
    // valid. esserIq8c is not listed, so a search by name does not find it.
    static const std::vector<Family> alle = {
        {"EsserFlexES", 12, 0, 2, 1, true, esserFlexES},
        {"EsserDrucker2", 15, 0, 0, 2, false, esserDrucker2},
        {"Detectomat3004", 20, 1, 0, 1, true, detectomat3004},
        {"Notifier", 30, 2, 0, 1, true, notifier},
        {"NscF2", 40, 3, 0, 1, true, nscF2},
        {"NscF2Neu", 41, 3, 1, 1, true, nscSatz},
        {"NscF1", 42, 3, 2, 1, true, nscSatz},
        {"HekatronUsi4", 50, 4, 0, 1, true, hekatronUsi4},
        {"Morley", 60, 5, 0, 1, true, morley},
        {"Zettler", 70, 6, 0, 1, true, zettler},
    };
    return alle;
}

}  // namespace printouts

// What the serial panels print for one detector event, stamped with a given
// time: one printout per recogniser family, as the panels of that family
// send it (control bytes and CP850 text included).
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <functional>
#include <vector>

namespace printouts {

using Printout = std::function<QByteArray(int gruppe, int melder, const QByteArray& text, const QDateTime& at)>;

struct Family {
    const char* name;
    int panelCode;
    // The wizard's choice that gives the panel code.
    int hersteller;
    int anlagenTyp;
    int druckerTyp;
    bool printsText;  // whether the printout carries the detector's text
    Printout printout;
};

// Every serial family but the Esser IQ8C printer (see esserIq8c).
const std::vector<Family>& families();

QByteArray esserIq8c(int gruppe, int melder, const QByteArray& text, const QDateTime& at);

}  // namespace printouts

#pragma once

#include "netpanels/clsslib.h"

#include <QString>
#include <QStringList>

// Texts of the CLSS gateway's event stream: what one received text is, the
// event it carries, the rules that decide whether the event is stored, and
// the subscription the maintenance window sends after connecting.
namespace ClssEvents {

enum class TextArt {
    Lebenszeichen,  // keep-alive: no JSON object, contains "ping"
    Ereignis,  // a JSON object, always read as an event
    Unbekannt,  // neither: logged, nothing stored
};

struct GelesenerText {
    TextArt art = TextArt::Unbekannt;
    ClssLib::TRecEventDatenSatz satz;  // the received texts, for Ereignis
    // One log line per member that was missing where required or of the wrong
    // type (read as the empty text); for Unbekannt, why the text is none.
    QStringList hinweise;
};

// Classifies one text frame and reads an event from it. Never throws.
GelesenerText leseText(const QString& text);

enum class Ergebnis {
    Annehmen,  // store, log and send
    CodeFehlerhaft,  // event code is no integer
    FalschesEreignis,  // code not among the accepted ones
    Steuerausgang,  // point label names a control output
    NummernFehlerhaft,  // group or detector is no integer
};

struct Bewertung {
    Ergebnis ergebnis = Ergebnis::CodeFehlerhaft;
    QStringList memo;  // the window's trace lines, in order
    int code = -1;
    int gruppe = -1;
    int melder = -1;
    bool selbstTest = false;  // code 0 of a regular detector of the matrix
    QString ereignisText;  // for Annehmen: "Feuer", "Test Alarm", "Tech Alarm", "System"
    QString melderText;  // detector number as stored and sent: "00" for 0, else without leading zeros
    QString gruppenText;  // group number without leading zeros
    QString melderName;  // from the system matrix, "unbekannt" without an entry
    QString eventId;  // stBody_EventID as received (may be empty)
};

// Applies the event-code and detector rules of the model to an event read
// by leseText.
Bewertung bewerte(const ClssLib::TRecEventDatenSatz& satz, const ClssLib::TClssAnlage& anlage);

// {"action":"subscribe","channel":<systemGuid>}, compact.
QString abonnement(const QString& systemGuid);

}  // namespace ClssEvents

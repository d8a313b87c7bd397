#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

// One detector event as a recogniser hands it to the report step. Texts are
// already decoded (event and text from the panel's code page where the
// recogniser says so). The step fills `id` and may replace date and time.
struct DetectorReport {
    QString datum;  // "dd.MM.yyyy" as the recogniser built it
    QString uhrzeit;  // "HH:mm:ss", or shorter as the panel prints it
    QString ereignis;
    QString melder;  // "00" for a group without detector and for a control group
    QString gruppe;  // "SG" + number for a control group
    QString text;
    QDateTime eingang;  // when the line that completed the event was taken
    int id = 0;  // message id, set by the step
};

// What the step pushes to the technician's app.
struct PushEvent {
    QString sConnectionString;  // technician number as decimal text
    QString sDatum;
    QString sUhrzeit;
    QString sMeldArt;
    QString sMeldGrp;
    QString sMeldNr;
    QString sMeldText;
    QString sVertragsNr;  // of the running maintenance, as entered
    QString sAnlagenNr;
    QString sObjekt;
    int iAnlagenArt = 0;
};

// The particulars in which the recognisers' report steps differ.
struct ReportProfile {
    enum class TestLaeuft {
        Testflag,  // while bMelderTest is set
        TestflagOhneTestmelder,  // while bMelderTest is set and bTestMelderDa is not
    };
    enum class Reihenfolge {
        UhrZuerst,  // clock check, then validity, on every report
        GueltigkeitZuerst,  // validity; the clock check only after success
    };
    // A value is valid when it is not blank and has none of the letters
    // TFmSystemLib::Gueltigkeit refuses.
    enum class Gueltigkeit {
        GruppeUndMelder,
        GruppeOderMelder,
    };

    QString name;
    TestLaeuft testLaeuft = TestLaeuft::Testflag;
    Reihenfolge reihenfolge = Reihenfolge::UhrZuerst;
    Gueltigkeit gueltigkeit = Gueltigkeit::GruppeUndMelder;
    QString fehlerText;  // followed by detector, " Gruppe ", group
    bool fehlerImmer = false;  // failure dialog even after a test detector was seen
    bool fallback = true;  // unparsable date or time become the computer's
    bool kurzeZeitErgaenzen = false;  // before the fallback: time shorter than 6 gets ":00"
    bool zeitVorSendenErgaenzen = false;  // before sending: trimmed time shorter than 6 gets ":00"
    bool setztTestMelderDa = true;  // a valid test report sets bTestMelderDa
    bool traceOhneBlanks = false;  // detector and group trimmed in the trace (not in the memo)
    bool traceMitEreignis = true;  // the trace carries the "Ereignis : " line
    bool traceMitRechnerzeit =
        false;  // the trace's date and time are the computer's (memo, row and message: the panel's)
    QString sObjekt = QStringLiteral("na");
    QString gemeldetesEreignis;  // when set: stored, sent and pushed instead of the panel's event

    // Flags of receivers that keep their own copies; null means the intake's.
    const bool* eigenerMelderTest = nullptr;
    const bool* eigenerWartungStart = nullptr;
    const bool* eigenesMelderSenden = nullptr;
};

// The common report step of the fire-panel recognisers: message id, trace,
// interface test in the start wizard, storing in the running maintenance,
// sending to the servicing API and the push to the app. Keeps no state; the
// parts whose module does not exist (no wizard, no maintenance window, no
// cloud client) are left out.
class ReportStep {
public:
    using Clock = std::function<QDateTime()>;
    // Sends one push and calls `done` when it has ended, whatever its outcome.
    using PushSink = std::function<void(const PushEvent&, std::function<void()> done)>;

    void run(DetectorReport& report, const ReportProfile& profile);

    // The push sender; queued behind the report's event while pushes are allowed.
    static PushSink onPush;
    // Queues the push of the event sent under `id` behind it on the event
    // sender, when the technician may push; the technician number is filled in.
    static void queuePush(PushEvent push, int id);
    static bool pushAllowed();  // the login may push and a sink is set

    // The computer's clock for fallbacks, entry times and the current year
    // (the real one to the second); an empty clock restores the real one.
    static void setClock(Clock clock);
    static QDateTime now();

    // Panel date "dd.MM.yyyy" and time "HH:mm:ss" or "HH:mm", blanks around
    // allowed; nullopt when they do not parse.
    static std::optional<QDate> leseDatum(const QString& text);
    static std::optional<QTime> leseUhrzeit(const QString& text);

    // The clock check's two spans between entry time and panel moment, both
    // absolute; 0 when the panel moment does not parse.
    struct Abweichung {
        double minuten = 0;
        double tage = 0;
    };
    static Abweichung abweichung(const QDateTime& eingang, const QString& datum, const QString& uhrzeit);
    // A half goes to the even neighbour.
    static long long gerundet(double wert);

    static QString erfolgText();

private:
    // Sends and pushes the event of the stored row `zeile` (its profile kept by value).
    static void sende(DetectorReport report, const ReportProfile& profile, const QString& zeile);
    void uhrPruefen(const DetectorReport& report);
    bool gueltig(const DetectorReport& report, const ReportProfile& profile);

    static Clock s_clock;
};

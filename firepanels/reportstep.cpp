/*
 * Takes a recognised detector event through trace, interface test, storing, sending and push. run
 * completes the report, serves the test if one is running and hands the event to the running
 * maintenance. Sending hangs on the store callback: sende runs with the stored row, and queuePush
 * then lines the push up behind the message. The ReportProfile picks the variant at each step, and
 * the global modules are tested for null before use. Flags are read when a stage runs, so a change
 * between storing and sending still counts.
 */
#include "firepanels/reportstep.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "workflow/bmalib.h"
#include "workflow/wartung.h"
#include "workflow/wartungsstartneu.h"

#include <QList>
#include <QPair>
#include <QPlainTextEdit>
#include <QSqlRecord>

#include <cfenv>
#include <cmath>
#include <limits>

ReportStep::PushSink ReportStep::onPush;
ReportStep::Clock ReportStep::s_clock;

namespace {

const QString kDatumsForm = QStringLiteral("dd.MM.yyyy");
const QString kZeitForm = QStringLiteral("HH:mm:ss");

QString mitSekunden(const QString& zeit) { return zeit + QStringLiteral(":00"); }

// A receiver's own flag wins; without one the intake's member counts, and without an intake the
// answer is false. Copies of a profile copy only the pointer, so an own flag must outlive the
// store callbacks that still read it in sende.
bool flag(const bool* eigener, bool TFmBMALib::*intake)
{
    if (eigener)
        return *eigener;
    return FmBMALib && FmBMALib->*intake;
}

void trace(const QString& zeile)
{
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(zeile);
}

void memo(const QString& zeile)
{
    if (FmWartungsStartNeu && FmWartungsStartNeu->cxMemo1)
        FmWartungsStartNeu->cxMemo1->appendPlainText(zeile);
}

// The label is also the key by which the trace loop in run finds the lines to alter or leave out,
// so a changed label text has to be changed there too.
struct Zeile {
    QString label;
    QString wert;
};

// A group or detector passes when it has a character other than a blank and
// none of the letters the system refuses.
bool gueltigerWert(const QString& wert) { return !wert.trimmed().isEmpty() && TFmSystemLib::Gueltigkeit(wert); }

// The computer's local time to the second. The zone is looked up (which
// re-reads the system's zone file) once a second, not once a line.
QDateTime lokaleZeit()
{
    // The smallest value matches no real second, so the first call fills zeit.
    static qint64 sekunde = std::numeric_limits<qint64>::min();
    static QDateTime zeit;
    const qint64 jetzt = QDateTime::currentSecsSinceEpoch();
    if (jetzt != sekunde) {
        sekunde = jetzt;
        zeit = QDateTime::fromSecsSinceEpoch(jetzt);
    }
    return zeit;
}

}  // namespace

void ReportStep::setClock(Clock clock) { s_clock = std::move(clock); }

QDateTime ReportStep::now() { return s_clock ? s_clock() : lokaleZeit(); }

std::optional<QDate> ReportStep::leseDatum(const QString& text)
{
    // Impossible days such as "31.02.2024" do not parse either and give nullopt.
    const QDate datum = QDate::fromString(text.trimmed(), kDatumsForm);
    if (!datum.isValid())
        return std::nullopt;
    return datum;
}

std::optional<QTime> ReportStep::leseUhrzeit(const QString& text)
{
    const QString ohneBlanks = text.trimmed();
    // The long form is tried first; "10:15" fails it and is then read as 10:15:00.
    QTime zeit = QTime::fromString(ohneBlanks, kZeitForm);
    if (!zeit.isValid())
        zeit = QTime::fromString(ohneBlanks, QStringLiteral("HH:mm"));
    if (!zeit.isValid())
        return std::nullopt;
    return zeit;
}

ReportStep::Abweichung ReportStep::abweichung(const QDateTime& eingang, const QString& datum, const QString& uhrzeit)
{
    const std::optional<QDate> d = leseDatum(datum);
    const std::optional<QTime> t = leseUhrzeit(uhrzeit);
    // Zeros make uhrPruefen stay silent, so an unreadable panel moment raises no clock warning.
    if (!d || !t || !eingang.isValid())
        return {};
    // The panel moment takes the entry time's spec so that both are on the same time base. Entry
    // 10:15:00 against panel 10:07:30 is 450000 ms, which is 7.5 minutes or about 0.005 days.
    const QDateTime moment(*d, *t, eingang.timeSpec());
    const double ms = std::fabs(static_cast<double>(eingang.msecsTo(moment)));
    return {ms / 60000.0, ms / 86400000.0};
}

long long ReportStep::gerundet(double wert)
{
    // nearbyint follows the current rounding mode, so the mode is set for this one call and then
    // put back. 6.5 gives 6 and 7.5 gives 8.
    const int vorher = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(wert);
    std::fesetround(vorher);
    return static_cast<long long>(r);
}

QString ReportStep::erfolgText()
{
    return QStringLiteral("Der Test war erfolgreich Sie können nun mit der Wartung beginnen. "
                          "Drücken sie dazu den Button \"Start\"");
}

void ReportStep::uhrPruefen(const DetectorReport& report)
{
    const Abweichung a = abweichung(report.eingang, report.datum, report.uhrzeit);
    // Exactly 5 minutes still passes. The two conditions exclude each other: 1439 minutes are
    // reported in minutes, 1440 as 1 day.
    if (a.minuten > 5 && a.tage < 1)
        platform::showMessage(
            platform::DialogKind::Warnung,
            QStringLiteral("Die Uhrzeit des Melders ist nicht korrekt, es besteht eine Abweichung von ")
                + QString::number(gerundet(a.minuten)) + QStringLiteral(" Minuten."));
    if (a.tage >= 1)
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Das Datum des Melders ist nicht korrekt, es besteht eine Abweichung von ")
                                  + QString::number(gerundet(a.tage)) + QStringLiteral(" Tagen."));
}

bool ReportStep::gueltig(const DetectorReport& report, const ReportProfile& profile)
{
    const bool gruppe = gueltigerWert(report.gruppe);
    if (profile.gueltigkeit == ReportProfile::Gueltigkeit::GruppeUndMelder)
        return gruppe && gueltigerWert(report.melder);
    return gruppe || gueltigerWert(report.melder);
}

// The order matters: the id and the completed date and time must be in the report before the
// trace, memo, row and message take them from it. The caller's report is changed and can be read
// back afterwards.
void ReportStep::run(DetectorReport& report, const ReportProfile& profile)
{
    // 1. Message id.
    report.id = FmCloudAPI ? FmCloudAPI->HoleMIDCounter() : 0;

    // 2. Date and time.
    if (profile.kurzeZeitErgaenzen && report.uhrzeit.size() < 6)
        report.uhrzeit = mitSekunden(report.uhrzeit);
    // Where seconds were added above, "10:15" is kept as "10:15:00", while an empty time has
    // become ":00", does not parse and is replaced here. One clock reading serves both fields, so
    // they cannot fall on either side of midnight.
    if (profile.fallback) {
        const QDateTime jetzt = now();
        if (!leseDatum(report.datum))
            report.datum = jetzt.date().toString(kDatumsForm);
        if (!leseUhrzeit(report.uhrzeit))
            report.uhrzeit = jetzt.time().toString(kZeitForm);
    }

    // 3. Trace.
    const QList<Zeile> zeilen = {
        {QStringLiteral("Datum : "), report.datum},
        {QStringLiteral("Uhrzeit : "), report.uhrzeit},
        {QStringLiteral("Mi. ID : "), QString::number(report.id)},
        {QStringLiteral("Ereignis : "), report.ereignis},
        {QStringLiteral("Melder : "), report.melder},
        {QStringLiteral("Gruppe : "), report.gruppe},
        {QStringLiteral("Meldertext : "), report.text},
    };
    const QDateTime rechnerzeit = profile.traceMitRechnerzeit ? now() : QDateTime();
    for (const Zeile& z : zeilen) {
        if (!profile.traceMitEreignis && z.label == QLatin1String("Ereignis : "))
            continue;
        // Only this copy is altered, because the memo below writes the same list with the panel's
        // own values.
        QString wert = z.wert;
        if (profile.traceOhneBlanks && (z.label == QLatin1String("Melder : ") || z.label == QLatin1String("Gruppe : ")))
            wert = wert.trimmed();
        else if (profile.traceMitRechnerzeit && z.label == QLatin1String("Datum : "))
            wert = rechnerzeit.date().toString(kDatumsForm);
        else if (profile.traceMitRechnerzeit && z.label == QLatin1String("Uhrzeit : "))
            wert = rechnerzeit.time().toString(kZeitForm);
        trace(z.label + wert);
    }

    // 4. Interface test.
    bool testLaeuft = flag(profile.eigenerMelderTest, &TFmBMALib::bMelderTest);
    // With this variant the first valid test report ends the test for later ones, as soon as
    // bTestMelderDa is set.
    if (profile.testLaeuft == ReportProfile::TestLaeuft::TestflagOhneTestmelder)
        testLaeuft = testLaeuft && !(FmBMALib && FmBMALib->bTestMelderDa);
    if (testLaeuft) {
        for (const Zeile& z : zeilen)
            memo(z.label + z.wert);
        // With the clock check first, its warning appears even for a report that then fails;
        // otherwise it follows the success message.
        const bool uhrZuerst = profile.reihenfolge == ReportProfile::Reihenfolge::UhrZuerst;
        if (uhrZuerst)
            uhrPruefen(report);
        if (gueltig(report, profile)) {
            if (profile.setztTestMelderDa && FmBMALib)
                FmBMALib->bTestMelderDa = true;
            if (FmWartungsStartNeu)
                FmWartungsStartNeu->SchalteStartFrei();
            platform::showMessage(platform::DialogKind::Informationen, erfolgText());
            if (!uhrZuerst)
                uhrPruefen(report);
        } else if (profile.fehlerImmer || !(FmBMALib && FmBMALib->bTestMelderDa)) {
            // Detector "3" in group "12" ends the message with "3 Gruppe 12", so fehlerText has to
            // bring its own trailing blank.
            platform::showMessage(platform::DialogKind::Fehler,
                                  profile.fehlerText + report.melder + QStringLiteral(" Gruppe ") + report.gruppe);
        }
    }

    // Trace and memo carry the panel's event, the record and the cloud the profile's.
    if (!profile.gemeldetesEreignis.isEmpty())
        report.ereignis = profile.gemeldetesEreignis;

    // 5. Store. Only a stored event is sent and pushed: what is sent must be
    // in the local record, and its row is what the answer confirms. An event
    // that waits to be stored is sent once it is.
    if (!flag(profile.eigenerWartungStart, &TFmBMALib::bWartungStartJN) || !FmWartung)
        return;
    // The callback may run after run has returned, so it holds its own copies of report and
    // profile.
    FmWartung->SchreibeSatz(report.datum, report.uhrzeit, QString::number(report.id), report.ereignis, report.melder,
                            report.gruppe, report.text,
                            [report, profile](const QString& zeile) { sende(report, profile, zeile); });
}

// The report comes by value, so seconds added here reach the message and the push but not the row
// already stored. When sending is off, the push is dropped as well.
void ReportStep::sende(DetectorReport report, const ReportProfile& profile, const QString& zeile)
{
    // 6. Send, 7. push: queued behind the events before, never waited for.
    if (!flag(profile.eigenesMelderSenden, &TFmBMALib::bMelderSenden) || !FmCloudAPI)
        return;
    if (profile.zeitVorSendenErgaenzen && report.uhrzeit.trimmed().size() < 6)
        report.uhrzeit = mitSekunden(report.uhrzeit);
    // The answer arrives later and needs only the row and the id to be confirmed; the maintenance
    // window may be gone by then and is tested again.
    const int id = report.id;
    FmCloudAPI->MelderSenden(report.datum, report.uhrzeit, report.ereignis, report.melder, report.gruppe, report.text,
                             id, [zeile, id] {
                                 if (FmWartung)
                                     FmWartung->SchreibeJsonSatz(zeile, id);
                             });

    if (!pushAllowed())
        return;
    PushEvent push;
    push.sDatum = report.datum;
    push.sUhrzeit = report.uhrzeit;
    push.sMeldArt = report.ereignis;
    push.sMeldGrp = report.gruppe;
    push.sMeldNr = report.melder;
    push.sMeldText = report.text;
    // The numbers as stored; the cloud client keeps them percent-encoded for its addresses.
    const auto [vertrag, anlage] = FmWartung ? FmWartung->vertragUndAnlage() : QPair<QString, QString>();
    push.sVertragsNr = vertrag;
    push.sAnlagenNr = anlage;
    push.sObjekt = profile.sObjekt;
    push.iAnlagenArt = 0;
    queuePush(std::move(push), id);
}

// The cloud client is required because its melderSender is the queue the push waits in.
bool ReportStep::pushAllowed() { return FmTokenLib && FmTokenLib->boolPushJN && onPush && FmCloudAPI; }

void ReportStep::queuePush(PushEvent push, int id)
{
    // Checked here as well as in sende, since other callers can reach this method directly.
    if (!pushAllowed())
        return;
    push.sConnectionString = QString::number(FmTechnikerLib ? FmTechnikerLib->intTechnikerNr : 0);
    EventSender::Job job;
    job.label = QStringLiteral("Push Mi. ID ") + QString::number(id);
    // The sink is tested again because it may have been removed while the job waited. done is
    // called in either case, so the job reports its end.
    job.run = [push](std::function<void()> done) {
        if (onPush)
            onPush(push, std::move(done));
        else
            done();
    };
    FmCloudAPI->melderSender->enqueue(std::move(job));
}

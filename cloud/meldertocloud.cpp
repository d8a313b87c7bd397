/*
 * Registers detector points with a cloud API, one GET request per point, and reports how the cloud
 * answered. The module turns a point into a JSON message inside the address, then sorts the reply
 * into an answer kind, logs it and hands it to the caller's callback. The upload object drives the
 * module over a list of rows: each answer starts a pause, and the pause's timer sends the next
 * row, so two requests of a run never overlap. A run number and guarded pointers keep late
 * callbacks from touching a newer run or a destroyed object. Link, technician, contract and system
 * numbers must be set before the first request, as they are read when the message is built.
 */
#include "cloud/meldertocloud.h"

#include "app/systemlib.h"
#include "cloud/servicingmessage.h"
#include "platform/http.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

TFrmMelderToCloud* FrmMelderToCloud = nullptr;
TFrmMelderToCloud* Frmdc3500Glt_MelderToCloud = nullptr;
TFrmMelderToCloud* FrmCLSS_MelderToCloud = nullptr;

namespace {

QString stampNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

TFrmMelderToCloud::TFrmMelderToCloud(Variant variant, QObject* parent) : QObject(parent), m_variant(variant) { }

TFrmMelderToCloud::~TFrmMelderToCloud() = default;

void TFrmMelderToCloud::SetGlobalPara()
{
    // Without the system settings object the link is just "/" and the technician number is empty.
    strAPILink = (FmSystemLib ? FmSystemLib->strCloudAPI_Link : QString()) + QLatin1Char('/');
    strTechnikerNr = FmSystemLib ? FmSystemLib->strTechnikerNr : QString();
    strMadantID = QStringLiteral("Brelinka");
}

platform::http::Call* TFrmMelderToCloud::MelderAnlegen_GET(const QString& erstes, const QString& zweites,
                                                           const QString& sJSonMeldText, const QString& sJsonMeldTyp,
                                                           const QString& selbstTest, int intMID,
                                                           std::function<void(const Answer&)> done)
{
    QString text = sJSonMeldText.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Meldertext fehlt");
    const QString typ = sJsonMeldTyp.trimmed();
    // Only the meaning of the first two arguments differs by variant. With "12" and "3", MbSecure
    // sends group 3 and detector 12, the other variants group 12 and detector 3.
    const bool meldePunktZuerst = m_variant == Variant::MbSecure;
    const QString gruppe = meldePunktZuerst ? zweites : erstes;
    const QString melder = meldePunktZuerst ? erstes : zweites;

    nlohmann::ordered_json message;
    message["MId"] = intMID;
    message["MandId"] = strMadantID.toStdString();
    message["OPC"] = 10;
    message["tId"] = strTechnikerNr.trimmed().toStdString();  // a string in this operation
    message["cParam"] = 7;
    message["param1"] = strVertragsNr.toStdString();
    message["param2"] = strAnlagenNr.toStdString();
    message["param3"] = gruppe.toStdString();
    message["param4"] = melder.toStdString();
    message["param5"] = "Alarm";
    message["param6"] = typ.toStdString();
    message["param7"] = text.toStdString();
    // Escaped as JSON, then encoded as a whole: the blank, the percent sign
    // and the umlauts of a value reach the address as their percent codes, and
    // no value can add members to the message or parameters to the address.
    const QString json
        = QString::fromStdString(message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    const QUrl url = servicing::address(strAPILink, QStringLiteral("getData"), TFmSystemLib::CheckUTF(json));

    QStringList werte{strTechnikerNr, strVertragsNr, strAnlagenNr, zweites.trimmed(), erstes.trimmed(), typ,
                      TFmSystemLib::CheckUTF(text).trimmed()};
    if (m_variant == Variant::Clss)
        werte << selbstTest.trimmed();
    if (logLine)
        logLine(stampNow() + QStringLiteral(" : Melder Anlegen -> ID ") + QString::number(intMID) + QStringLiteral(", ")
                + werte.join(QStringLiteral(", ")));

    // The answer can arrive after this module is destroyed. The guarded pointer then skips the log
    // and memo lines, while the callback still gets its answer.
    QPointer<TFrmMelderToCloud> self(this);
    return platform::http::getAsync(url, [self, intMID, done = std::move(done)](const platform::http::Result& result) {
        Answer answer;
        if (!result.ok) {
            answer.kind = Answer::Kind::NoAnswer;
            answer.error = result.error;
        } else {
            servicing::Answer read;
            read.reset();
            QString problem;
            if (!servicing::readAnswer(result.body, read, {}, &problem)) {
                answer.kind = Answer::Kind::Unreadable;
                answer.error = problem;
            } else {
                answer.code = read.strCode.isEmpty() ? read.strErrorCode : read.strCode;
                answer.info = read.strInfoString;
                answer.mid = read.strMID;
                // The message id is checked before the code, so a reply with code "0" that names
                // another id counts as a mismatch and not as accepted.
                if (read.strMID.trimmed() != QString::number(intMID))
                    answer.kind = Answer::Kind::Mismatch;
                else if (answer.code == QLatin1String("0"))
                    answer.kind = Answer::Kind::Accepted;
                else
                    answer.kind = Answer::Kind::Refused;
            }
        }
        if (self) {
            QString line;
            switch (answer.kind) {
            case Answer::Kind::NoAnswer:
                // The error text is inserted last, so a percent marker inside it is not taken for
                // a placeholder.
                line = QStringLiteral("KEINE ANTWORT ID %1 Melder in die Cloud senden: %2").arg(intMID).arg(answer.error);
                break;
            case Answer::Kind::Unreadable:
                line = QStringLiteral("JSON Fehler -> ID %1: %2").arg(intMID).arg(answer.error);
                break;
            case Answer::Kind::Mismatch:
                line = QStringLiteral("ANTWORT ID %1 Melder in die Cloud senden %2 (Code %3) passt nicht zur Anfrage ID %4")
                           .arg(answer.mid, answer.info, answer.code)
                           .arg(intMID);
                break;
            default:
                line = QStringLiteral("ANTWORT ID %1 Melder in die Cloud senden %2 (Code %3)")
                           .arg(answer.mid, answer.info, answer.code);
            }
            if (self->logLine)
                self->logLine(stampNow() + QStringLiteral(" : ") + line);
            if (self->memoLine)
                self->memoLine(line);
        }
        if (done)
            done(answer);
    });
}

// --- MelderUpload ---

MelderUpload::MelderUpload(TFrmMelderToCloud& module, QObject* parent) : QObject(parent), m_module(module)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &MelderUpload::sendNext);
}

MelderUpload::~MelderUpload()
{
    if (m_call)
        m_call->abort();
}

void MelderUpload::start(const QList<Row>& rows, std::function<void(int, int, int, const Row&)> progress)
{
    // Cancelling first makes the old run emit its own finished signal before its rows and summary
    // are replaced.
    if (m_running)
        cancel();
    // Answers and queued calls carry the number of their run; raising it makes those of earlier
    // runs be ignored.
    ++m_runNumber;
    m_rows = rows;
    m_progress = std::move(progress);
    m_next = 0;
    m_summary = Summary();
    m_summary.rows = int(rows.size());
    m_running = true;
    // An empty list also ends with the finished signal, but from the event loop, after start() has
    // returned. If the run is cancelled or restarted before that, the queued call does nothing.
    if (m_rows.isEmpty()) {
        QTimer::singleShot(0, this, [this, run = m_runNumber] {
            if (run == m_runNumber && m_running)
                finish();
        });
        return;
    }
    sendNext();
}

void MelderUpload::sendNext()
{
    if (!m_running)
        return;
    const int index = m_next++;
    // A copy, because the progress callback may call start(), which replaces the list while this
    // row is still in use.
    const Row row = m_rows.at(index);
    const int mid = index + 1;
    const quint64 run = m_runNumber;
    if (m_progress)
        m_progress(mid, int(m_rows.size()), mid, row);
    if (!m_running || run != m_runNumber)
        return;  // cancelled or restarted from the progress line
    // Counted only once the progress callback has let the run go on: a cancel from the callback
    // for row 3 of 10 leaves 2 sent and 8 not sent.
    ++m_summary.sent;
    QPointer<MelderUpload> self(this);
    m_call = m_module.MelderAnlegen_GET(row.erstes, row.zweites, row.text, row.typ, row.selbstTest, mid,
                                        [self, run](const TFrmMelderToCloud::Answer& answer) {
                                            if (self && self->m_running && run == self->m_runNumber)
                                                self->answered(answer);
                                        });
}

void MelderUpload::answered(const TFrmMelderToCloud::Answer& answer)
{
    m_call = nullptr;
    using Kind = TFrmMelderToCloud::Answer::Kind;
    switch (answer.kind) {
    case Kind::Accepted: ++m_summary.accepted; break;
    case Kind::NoAnswer: ++m_summary.unanswered; break;
    default: ++m_summary.refused; break;
    }
    if (answer.kind == Kind::NoAnswer) {
        // Set only if rows are left. With 5 rows and no answer to the third, 3 < 5 marks the run
        // as stopped; with no answer to the fifth it just ends with one unanswered.
        m_summary.stopped = m_next < m_rows.size();
        finish();
        return;
    }
    if (m_next >= m_rows.size()) {
        finish();
        return;
    }
    m_pause.start(pauseMs);
}

void MelderUpload::cancel()
{
    if (!m_running)
        return;
    // The call is null during the pause and in the progress callback, so a cancel there adds no
    // unanswered row.
    if (m_call) {
        m_call->abort();
        ++m_summary.unanswered;  // sent, its answer no longer awaited
    }
    m_call = nullptr;
    m_pause.stop();
    m_summary.cancelled = true;
    finish();
}

void MelderUpload::finish()
{
    // Cleared before the signal, so a slot that starts a new run does not cancel this finished one
    // again.
    m_running = false;
    m_pause.stop();
    emit finished(m_summary);
}

QString MelderUpload::closingText(const Summary& s)
{
    // An empty run counts as fully accepted, 0 of 0, so the cancelled flag is needed to tell a
    // cancelled empty run apart.
    if (s.allAccepted() && !s.cancelled)
        return QStringLiteral("Daten wurden in die Cloud geladen.");
    QString text = QStringLiteral("Von %1 Meldepunkten hat die Cloud %2 angenommen").arg(s.rows).arg(s.accepted);
    if (s.refused > 0)
        text += QStringLiteral(", %1 abgelehnt").arg(s.refused);
    if (s.unanswered > 0)
        text += QStringLiteral(", %1 ohne Antwort").arg(s.unanswered);
    text += QLatin1Char('.');
    // With 10 rows, 4 sent, 2 accepted, 1 refused and 1 unanswered, the text names these counts
    // and then 6 points not sent.
    const int notSent = s.rows - s.sent;
    if (s.stopped)
        text += QStringLiteral(" Die Cloud antwortet nicht; die Übertragung wurde beendet, %1 Meldepunkte wurden nicht "
                               "gesendet.")
                    .arg(notSent);
    else if (s.cancelled)
        text += QStringLiteral(" Die Übertragung wurde abgebrochen, %1 Meldepunkte wurden nicht gesendet.").arg(notSent);
    return text;
}

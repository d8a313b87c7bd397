#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

namespace platform::http {
class Call;
}

// Registers detector points in the tenant's cloud: operation 10 of the
// servicing API, one request per point. Each read window has its own
// instance with its own answer state; nothing is routed to other windows,
// whatever message id an answer carries. Requests are sent without blocking.
class TFrmMelderToCloud : public QObject {
    Q_OBJECT
public:
    // The callers' argument orders: the MB-Secure window passes detector
    // first, the dc3500 and CLSS windows group first; the CLSS module also
    // writes the self-test mark at the end of its log line.
    enum class Variant { MbSecure, Dc3500, Clss };

    explicit TFrmMelderToCloud(Variant variant, QObject* parent = nullptr);
    ~TFrmMelderToCloud() override;

    Variant variant() const { return m_variant; }

    QString strAPILink;  // ends in "/"
    QString strTechnikerNr;
    // Plain numbers (not percent-encoded): the whole message is encoded for the address.
    QString strVertragsNr;
    QString strAnlagenNr;
    QString strProjektName;
    QString strMadantID;

    // The system settings' API address and technician, tenant "Brelinka".
    void SetGlobalPara();

    // The answer to one registration.
    struct Answer {
        enum class Kind {
            Accepted,  // code "0" (an answer without a code counts as "0")
            Refused,  // another code, or an error without one
            Mismatch,  // the answer names another message id
            Unreadable,  // no answer document
            NoAnswer,  // the request failed or timed out
        };
        Kind kind = Kind::NoAnswer;
        QString code;
        QString info;
        QString mid;  // as the answer names it
        QString error;  // why there was no answer
    };

    // One point: the arguments in the caller's order (see Variant); `selbstTest`
    // only for the CLSS module. Sends the request and returns at once; `done`
    // gets its answer on the event loop. The request's line goes to the cloud
    // log now, the answer's line to the log and the memo when it comes.
    // Returns the request, to abort it.
    platform::http::Call* MelderAnlegen_GET(const QString& erstes, const QString& zweites, const QString& sJSonMeldText,
                                            const QString& sJsonMeldTyp, const QString& selbstTest, int intMID,
                                            std::function<void(const Answer&)> done);

    // Lines of the cloud log and of the calling read window's memo.
    std::function<void(const QString&)> logLine;
    std::function<void(const QString&)> memoLine;

private:
    Variant m_variant;
};

// One registration run over the rows of a read window: one request at a
// time in row order, `pauseMs` apart, message ids from 1. The run stops
// after the first request without an answer (a stalled cloud costs one
// time-out, not one per row) and can be cancelled between rows or during a
// request. `finished` tells what the cloud answered.
class MelderUpload : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString erstes;  // in the module's argument order
        QString zweites;
        QString text;
        QString typ;
        QString selbstTest;
    };
    struct Summary {
        int rows = 0;
        int sent = 0;
        int accepted = 0;
        int refused = 0;  // refused, mismatched or unreadable answers
        int unanswered = 0;  // failed, timed out, or aborted by cancel()
        bool cancelled = false;
        bool stopped = false;  // ended by a request without an answer
        bool allAccepted() const { return accepted == rows; }
    };

    static constexpr int kPauseMs = 150;

    explicit MelderUpload(TFrmMelderToCloud& module, QObject* parent = nullptr);
    ~MelderUpload() override;

    // Starts the run; `progress` is called before each request with the
    // row's number (from 1), the row count and the message id.
    void start(const QList<Row>& rows, std::function<void(int nr, int count, int mid, const Row& row)> progress = {});
    void cancel();
    bool isRunning() const { return m_running; }
    const Summary& summary() const { return m_summary; }
    int pauseMs = kPauseMs;

    // The closing text for the technician: "Daten wurden in die Cloud
    // geladen." when every row was accepted, else what was refused or left.
    static QString closingText(const Summary& summary);

signals:
    void finished(const MelderUpload::Summary& summary);

private:
    void sendNext();
    void answered(const TFrmMelderToCloud::Answer& answer);
    void finish();

    TFrmMelderToCloud& m_module;
    QList<Row> m_rows;
    std::function<void(int, int, int, const Row&)> m_progress;
    int m_next = 0;
    bool m_running = false;
    quint64 m_runNumber = 0;
    Summary m_summary;
    QPointer<platform::http::Call> m_call;
    QTimer m_pause;
};

extern TFrmMelderToCloud* FrmMelderToCloud;
extern TFrmMelderToCloud* Frmdc3500Glt_MelderToCloud;
extern TFrmMelderToCloud* FrmCLSS_MelderToCloud;

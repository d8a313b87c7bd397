#pragma once

#include "intrusion/walktestfenster.h"
#include "workflow/mqttsend.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTimer;
class QToolButton;
class SnmpClient;
class SnmpValue;
class TFrmMB_Secure_Class;
class MbSecureGridModel;

// The walk test of an MB-Secure panel. The technician (or the app, through
// the test filter) marks detector groups; the window polls their state cells
// over SNMP, one group per tick, and follows each group: a cell going to 1
// triggers it, back to 0 completes one test. A completed test is stored
// first, then queued to the cloud; its acknowledgement (the call-back queued
// with it) confirms the stored row and then marks the window's row. Every
// trigger and completed test goes to the app. A link check probes the panel
// on its own tick and tells a lost link after 30 s without an answer.
//
// Nothing blocks: a poll, the wait between a tamper group's two polls and a
// probe run on the event loop, so the window, the cloud's answers and the
// app's filter are handled meanwhile.
class TFrmMB_Secure_Wartung : public WalkTestFenster {
    Q_OBJECT
    std::unique_ptr<VirtMelderTable> m_ownTable;  // only without the app simulator

public:
    // Over the app simulator's point table (FrmMQTTSend) when there is one.
    explicit TFrmMB_Secure_Wartung(QWidget* parent = nullptr);
    ~TFrmMB_Secure_Wartung() override;

    // The marked groups under test, in marking order.
    struct FilterSatz {
        int Meldepunkt = 0;
        QString Bezeichnung;
        int Bereich = 0;
        int Status = 1;
        QString OID;
        bool bGesendet = false;  // polled in the current cycle
        int iMelderTyp = -1;
    };
    // One event sent to the cloud.
    using CloudSatz = walktest::CloudSatz;

    // The panel's groups as the read window filled them, shared with the app simulator.
    VirtMelderTable& virtMelder;
    QList<FilterSatz> virtFilter;
    QList<CloudSatz> virtCloudMelder;

    // The panel's agent; the read window sets its target and community.
    SnmpClient* SNMPMB = nullptr;
    // The panel model; the program's when left empty. The record and the
    // clock (of the link check and the grid) are the base's.
    TFrmMB_Secure_Class* model = nullptr;

    QDateTime dLastHeartBeat;  // the last answered probe
    bool bWartungStart = false;  // polling on

    static constexpr int kPollIntervalMs = 250;
    static constexpr int kTamperPauseMs = 1000;
    static constexpr int kLinkCheckIntervalMs = 1000;
    static constexpr int kProbeAfterSeconds = 15;
    static constexpr int kLinkLostAfterSeconds = 30;
    static constexpr std::chrono::milliseconds kProbeTimeout{30000};
    // Polls before the first probe: the panel's answer is not known to come.
    static constexpr std::chrono::milliseconds kFirstPollTimeout{5000};

    // Prepares the walk test and shows the window modally.
    void Neu();
    // The check cache's mark of one group: `MP_Cloud_Geprueft` of its first row.
    void SchreibeEintrag(int iSignal_Nr, int iSignal_Grp, int iCloudMPState);
    // The call-back of the event stored as `rowDSN` and sent under `mid`,
    // once its row is confirmed: marks its event and group, counts the answer.
    void SchreibeCloudStatus(const QString& rowDSN, int mid);
    // The app's test filter replaces the marked groups.
    void ClearFilter();
    void WriteMeldePunkt(int intBereich, int intPoint);

    // Handlers, public for the program's wiring and the tests.
    void tiResponseTimerTimer();
    void CheckHeartBeatState();
    void cxGrid1DBTableView1DblClick();  // marks or unmarks the current row
    void dxBarCombo1Change();
    void dxBarButton1Click();  // "Wartung starten"
    void dxBarButton2Click();  // "Wartung stoppen"
    void dxBarButton10Click();  // "Wartung beenden"
    // The developer keys; true when the key was one of them.
    bool FormKeyDown(int key) override;

    // What the window shows; status panels 0 to 4, the notes, the memo and
    // the grid's rows are the base's.
    QColor panelColor(int panel) const;
    bool linkGood() const { return m_linkGood; }
    bool pollRunning() const { return m_pollRunning; }
    void setCurrentRow(int virtMelderRow) override;

    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton10 = nullptr;
    QToolButton* dxBarSubItem1 = nullptr;  // "Logs"
    QAction* dxBarButton5 = nullptr;  // "MQTT Protokoll"
    QAction* dxBarButton7 = nullptr;  // "JSON Log"
    QAction* dxBarButton8 = nullptr;  // "EMA Log"
    QTimer* tiResponseTimer = nullptr;
    QTimer* tiHeartBeat = nullptr;  // the link check's own tick

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TFrmMB_Secure_Class& panel();
    void emaLog(const QString& line);
    void mqttLog(const QString& line);
    bool appLinkOn() const;  // MQTT on and connected
    bool publishApp(const QString& json);
    void verbindeApp();

    // Polling.
    void CheckMeldeGruppen(std::function<void()> done);
    void SendeSNMPGet(int group, int partition, int type, const QString& tamperCell, std::function<void()> done);
    void CheckMeldePunkt(int group, int partition, int reading, const QString& tamperCell);
    void pollEnded(quint64 run);
    void markPolled(int group, int partition);
    bool completeTest(int group, int partition);
    void publishState(int group, int partition, int reading, std::optional<int> count);
    void sendeMelder(const CloudSatz& satz);
    void GetPanelName();
    void zeigeVerbindung(bool good);

    // Marking.
    void SchreibeFilter(int group, int partition, bool add, int type, const QString& name);
    void filterPosted();
    void filterDeleted();
    void zeigeMarkierte(const QString& text, bool orange);
    void zeigeButton6();

    void beende();

    MbSecureGridModel* m_grid = nullptr;
    QAction* m_logsAction = nullptr;  // the "Logs" menu in the tool bar
    bool m_linkGood = true;
    bool m_pollRunning = false;
    bool m_probeOutstanding = false;
    bool m_probeSent = false;  // since Neu: polls then take the probe's time-out
    quint64 m_pollRun = 0;  // raised at every start and end: late answers of another run are dropped
    quint64 m_run = 0;  // raised by Neu and at the close: late confirmations touch no window
    bool m_closing = false;
    QMetaObject::Connection m_appConnection;
};

extern TFrmMB_Secure_Wartung* FrmMB_Secure_Wartung;

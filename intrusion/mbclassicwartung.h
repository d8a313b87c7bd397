#pragma once

#include "intrusion/mbclassicclass.h"
#include "intrusion/walktestfenster.h"
#include "workflow/mqttsend.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

class QAction;
class QTimer;
class QToolButton;
class SerialPort;
class MbClassicGridModel;

// The walk test of an MB-Classic panel. The program only listens: the
// panel's event output arrives on a serial line as records ended by CR. The
// technician (or the app, through the test filter) marks points; a marked
// point that goes from triggered back to rest is tested. Its first test in a
// walk test is stored first, then queued to the cloud; the acknowledgement
// (the call-back queued with it) confirms the stored row and then marks the
// point. Every state change of a marked point goes to the app. A heartbeat
// tick tells a silent line after 50 s; a lost port is told as the port
// reports it and reopened by the port itself.
class TFrmMB_Classic_Wartung : public WalkTestFenster {
    Q_OBJECT
public:
    explicit TFrmMB_Classic_Wartung(QWidget* parent = nullptr);
    ~TFrmMB_Classic_Wartung() override;

    using FilterSatz = walktest::FilterSatz;
    using CloudSatz = walktest::CloudSatz;

    VirtMelderTable virtMelder;
    QList<FilterSatz> virtFilter;
    QList<CloudSatz> virtCloudMelder;

    // The model; the program's when left empty. The record and the clock
    // (of the heartbeat and the grid) are the base's.
    TFrmMB_Classic_Class* model = nullptr;

    SerialPort* nrComWartung = nullptr;
    QTimer* tiHeartbeat = nullptr;

    bool bWartungStartJN = false;

    static constexpr int kHeartbeatMs = 2000;
    static constexpr int kStilleSekunden = 50;

    // The model's serial settings into the port (closed first); nothing more
    // while no port is chosen.
    void SetzeComPara();
    // Prepares the walk test and shows the window modally. Without a chosen
    // port it says so and shows nothing.
    void StartDerWartung();
    // The cloud's acknowledgement, once the stored row is confirmed.
    void SchreibeCloudStatus(int intMIT_ID);
    // The app's test filter replaces the marked points.
    void ClearFilter();
    void WriteMeldePunkt(int iBereich_idx, int iPoint_idx);

    // Handlers, public for the program's wiring and the tests.
    void nrComWartungAfterReceive(const QByteArray& bytes);
    void WerteDatenSatzAus(const QByteArray& record);
    void CheckHeartBeatState();
    void VerbindungVerloren(const QString& grund);
    void VerbindungWieder();
    void cxGrid1DBTableView1DblClick();
    void dxBarCombo1Change();
    void dxBarButton4Click();  // all rows
    void dxBarButton1Click();  // "Wartung starten"
    void dxBarButton2Click();  // "Wartung stoppen"
    void dxBarButton10Click();  // "Wartung beenden"
    bool FormKeyDown(int key) override;

    // Status panels 0 to 3, the notes, the memo and the grid's rows are the base's.
    bool panelOrange(int panel) const;
    QString verbindungHinweis() const;
    QList<QPair<QDateTime, QDateTime>> verbindungsAusfaelle() const { return m_ausfall.ausfaelle(); }
    void setCurrentRow(int virtMelderRow) override;

    QAction* dxBarButton4 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton10 = nullptr;
    QToolButton* dxBarSubItem1 = nullptr;  // "Logs"

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TFrmMB_Classic_Class& punkte();
    void verbindeApp();
    // The empty filter to the app once the broker has taken the link.
    void sendeLeerenFilter(quint64 run);
    bool oeffnePort();
    void schliessePort();

    void CheckMeldePunkt(int p, int a, int s);
    bool sendeErstenTest(int p, int a);
    void SchreibeFilter(int p, int a, bool add, const QString& text);
    void zeigeMarkierte();
    void zeigeButton6();
    void zeigeVerbindung();
    void beende();

    MbClassicGridModel* m_grid = nullptr;
    MbClassicFramer m_framer;
    QAction* m_logsAction = nullptr;
    bool m_stumm = false;  // the line is silent for more than 50 s
    quint64 m_run = 0;  // raised at every start and the close: late confirmations touch no window
    bool m_closing = false;
};

extern TFrmMB_Classic_Wartung* FrmMB_Classic_Wartung;

#pragma once

#include "workflow/rowtable.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class MbSecureColumns;
class MelderUpload;
class QAction;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolButton;
class SnmpClient;
class SnmpValue;
struct SnmpResult;
class TFrmMB_Secure_Off_Daten;
struct TRecDetectorGroups;
struct VirtMelderSatz;

// One column walk over SNMP: get-next requests (GetBulk, non-repeaters 1)
// from the column's identifier on, each continuing behind the cell just
// returned. The walk ends when a returned cell leaves the column (its name
// does not start with the column and a dot), on an exception value, when a
// returned name is not greater than the requested one, after `limit`
// requests, or on a failed request. Everything runs on the event loop.
class MbSecureColumnWalk {
public:
    enum class End { LeftColumn, EndOfMib, NotIncreasing, Limit, Failed };
    struct Outcome {
        End end = End::LeftColumn;
        int requests = 0;
        QString error;  // why the request failed (End::Failed)
    };
    // `cell` gets every cell inside the column and may end the walk by
    // returning false; `done` gets how the walk ended.
    static void run(SnmpClient& client, const QString& column, int limit, std::function<bool(const SnmpValue&)> cell,
                    std::function<void(const Outcome&)> done);
};

// Whether dotted identifier a comes after b in the agent's order.
bool mbSecureOidGreater(const QString& a, const QString& b);

// The walk test's row of a group as a read gives it.
VirtMelderSatz mbSecurePointRow(const TRecDetectorGroups& group);

// The read window's partitions.
struct MbSecurePanelSatz {
    QString Panel_OID;
    QString Panel_Bez;
    int Panel_Index = 0;
};

class MbSecurePanelTable : public RowTable<MbSecurePanelSatz> {
    Q_OBJECT
public:
    explicit MbSecurePanelTable(QObject* parent = nullptr);

    void Clear() { clearRows(); }
    void Append(MbSecurePanelSatz satz) { appendRow(std::move(satz)); }  // texts cut to 40 and 60 characters
};

// The read window's detector groups.
struct MbSecureMelderSatz {
    QString Detector_OID;
    int Detector_index = 0;
    QString Detector_Bez;
    QString Partion_OID;  // never filled
    QString Partition_Bez;
    int Partition_index = 0;
    QString Detector_Type_Bez;
    int Detector_Type = 0;
    int MP_Cloud_Geprueft = 0;  // 1: the cloud holds a test of the point
};

// Rows can be edited and removed, not inserted; the columns are those of the
// grid: "Geprüft" (a check mark), then index, name, partition index and name,
// type text, type and identifier.
class MbSecureMelderTable : public RowTable<MbSecureMelderSatz> {
    Q_OBJECT
public:
    explicit MbSecureMelderTable(QObject* parent = nullptr);

    void Clear() { clearRows(); }
    void Append(MbSecureMelderSatz satz) { appendRow(std::move(satz)); }  // texts cut to the fields' lengths
    void setGeprueft(int row, int state);
};

// Reads an MB-Secure panel's partitions and detector groups over SNMP,
// lists them, fills the panel model and the walk test's table, registers
// the groups in the cloud, exports them and starts the walk test. A read is
// a chain of column walks on the event loop; a registration runs without
// blocking. The community is never logged, shown in the memo or exported.
class TFrmMB_Secure_ReadAusAnlage : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMB_Secure_ReadAusAnlage(QWidget* parent = nullptr);
    ~TFrmMB_Secure_ReadAusAnlage() override;

    // Empties the window and shows it modally.
    void Zeige();
    // The check cache's mark of one group: `MP_Cloud_Geprueft` of its first row.
    void SchreibeEintrag(int iSignal_Nr, int iSignal_Grp, int iCloudMPState);
    // A line of the read log (the registration module writes its answers here).
    void memo(const QString& line);

    // Handlers, public for the tests.
    void cxButton1Click();  // "Auslesen"
    void cxButton2Click();  // "Wartung starten"
    void dxBarButton1Click();  // "Daten in die Cloud laden"
    void dxBarButton2Click();  // "CSV Datei erstellen"
    void dxBarButton7Click();  // "EMA Log Speichern"
    void dxBarButton4Click();  // "JSON Log"

    // The developer key F3: the test panel's address and community from the
    // operator settings into the edits, the community not to be revealed.
    // True when the key was F3.
    bool FormKeyDown(int key);
    static constexpr auto kDevAddressKey = "MBSecure/DevAddress";
    static constexpr auto kDevCommunityKey = "MBSecure/DevCommunity";  // (secret)

    bool readRunning() const { return m_readRunning; }
    bool uploadRunning() const;
    // The columns the last read could not walk to their end (a failed
    // request, an agent that does not go on, the request limit), with the reason.
    const QStringList& fehlendeSpalten() const { return m_fehlend; }
    QStringList memoLines() const;
    // The file the last export wrote; empty when none.
    QString exportPath() const { return m_exportPath; }

    MbSecurePanelTable virtPanel;
    MbSecureMelderTable virtMelder;
    SnmpClient* SNMPMB = nullptr;
    // The check cache the intrusion choice filled; none: nothing is marked.
    TFrmMB_Secure_Off_Daten* checkCache = nullptr;

    QGroupBox* cxGroupBox1 = nullptr;
    QLineEdit* cxTextEdit1 = nullptr;  // address
    QLineEdit* cxTextEdit2 = nullptr;  // community, masked
    QToolButton* revealButton = nullptr;
    QPushButton* cxButton1 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QTableView* cxGrid2 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton7 = nullptr;
    QAction* dxBarButton4 = nullptr;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Walk;
    void setBusy(bool busy);
    void probeAnswered(quint64 run, const SnmpResult& result);
    void runWalks(quint64 run, int step);
    void walkEnded(quint64 run, int step, const MbSecureColumnWalk::Outcome& outcome);
    void readEnded();
    void fillTables();
    // Asks before the registration or export of an incomplete read.
    bool unvollstaendigBestaetigt(const QString& vorgang);
    // The registration question, then the run; `then` after the run (or
    // when nothing was registered).
    void registrieren(bool wartung, std::function<void()> then);
    void starteWartung();

    std::unique_ptr<MbSecureColumns> m_columns;
    QList<Walk> m_walks;
    quint64 m_readRun = 0;  // raised by every read and close: late answers are dropped
    bool m_readRunning = false;
    bool m_busy = false;
    bool m_partitionsFailed = false;
    QString m_host;
    QStringList m_fehlend;
    QString m_exportPath;
    QPointer<MelderUpload> m_upload;
};

extern TFrmMB_Secure_ReadAusAnlage* FrmMB_Secure_ReadAusAnlage;

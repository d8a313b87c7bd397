#pragma once

#include "cloud/meldertocloud.h"
#include "netpanels/readexport.h"
#include "netpanels/getconfiglib.h"
#include "workflow/rowtable.h"
#include "workflow/wartungsstartneu.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class Dc3500Link;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTableView;
namespace glt {
struct PanelMessage;
}

// The detectors of the read window, kept sorted by group (stable: a group's
// rows stay in the order read). Rows can be edited and removed, not inserted;
// a changed group moves its row to the group's place.
// Columns: "Gruppe", "Melder", "Typ", "Meldertext", "Seriennummer",
// "Herstellerdatum".
class Dc3500DetectorTable : public RowTable<GetConfigLib::DetectorRow> {
    Q_OBJECT
public:
    explicit Dc3500DetectorTable(QObject* parent = nullptr);

    void ResetDaten() { clearRows(); }
    void AddDetectors(const GetConfigLib::DetectorRow& row);  // texts cut to the fields' lengths

    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
};

// Reads a dc3500 panel's configuration over its building-management link:
// connects, waits until the panel is ready, asks for the configuration,
// lists the detectors and closes the link. From there the detectors can be
// exported as CSV, registered in the cloud, and the maintenance started.
// Nothing the link reports opens a dialog: bad values and socket errors are
// memo lines and the status bar.
class TFrmDectomat_GLT_Read : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDectomat_GLT_Read(QWidget* parent = nullptr);
    ~TFrmDectomat_GLT_Read() override;

    // The wizard's system data; empties the window and shows it modally.
    void Zeige(const TFmWartungsStartNeu::Anlagendaten& daten);
    void Uebernehme(const TFmWartungsStartNeu::Anlagendaten& daten) { anlage = daten; }
    void FormShow();  // empties the window

    // Starts the maintenance with the system data and the panel address in
    // glt::stIP_Adresse (set by the start-up code); the window closes after it.
    std::function<void(const TFmWartungsStartNeu::Anlagendaten&)> onWartungStarten;
    // The registration module; Frmdc3500Glt_MelderToCloud when not set.
    TFrmMelderToCloud* melderToCloud = nullptr;
    int uploadPauseMs = MelderUpload::kPauseMs;  // between two registrations

    // The system: stAnlagenNr, stVertragsNr, stProjekBez, stHersteller,
    // itHerstellerInd, stAnlagenTyp, itAnlagenInd.
    TFmWartungsStartNeu::Anlagendaten anlage;

    bool bConnectMitAnlage = false;

    // Handlers, public for the tests.
    void cxButton1Click();  // "Auslesen"
    void cxButton2Click();  // "Wartung starten"
    void dxBarButton1Click();  // "Daten in die Cloud laden"
    void dxBarButton2Click();  // "CSV Datei erstellen"
    void dxBarButton3Click();  // "Log Datei speichern"
    void LoescheAuswahl();  // removes the grid's selected rows, without asking

    void SchreibeEMALog(const QString& text);  // memo, GLT log and raw-data trace
    void memo(const QString& line);  // the memo only

    bool uploadRunning() const;
    QString lastExportPath() const { return m_exportPath; }
    QString lastLogPath() const { return m_logPath; }

    QLineEdit* cxTextEdit1 = nullptr;  // panel address
    QLineEdit* cxTextEdit2 = nullptr;  // TCP port (read-only)
    QPushButton* cxButton1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton3 = nullptr;
    QStatusBar* statusBar = nullptr;
    Dc3500Link* SendSocket = nullptr;
    Dc3500DetectorTable virtDetectors;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void SendSocketConnect();
    void SendSocketDisconnect();
    void PruefeDatenAufBlocks(const glt::PanelMessage& message);
    void handle(const glt::PanelMessage& message);
    void CheckAnlage();
    void LeseAnlageAus();
    void CloseAnlage();
    void WertefcpStateAus(const QString& text);
    void WerteResponseErrorAus(const QString& text);
    void ParseConfig(const QString& text);
    void status(const QString& text);

    ReadExport::Registrierung m_registrierung{this};
    QString m_exportPath;
    QString m_logPath;
};

extern TFrmDectomat_GLT_Read* FrmDectomat_GLT_Read;

namespace OperatorSettings {
// The panel address F2 fills into the read window; empty when not set.
inline constexpr auto kDc3500DefaultHost = "dc3500/DefaultHost";
}  // namespace OperatorSettings

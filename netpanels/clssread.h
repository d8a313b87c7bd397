#pragma once

#include "cloud/meldertocloud.h"
#include "netpanels/readexport.h"
#include "workflow/rowtable.h"
#include "workflow/wartungsstartneu.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TFrmCLSS_Setting;
namespace platform::http {
class Call;
}

// One grid row of the CLSS read window, made from one configuration point.
struct ClssPointRow {
    QString panelType;
    int isSelbstest = 0;  // 1: a self-test device
    QString SG;  // "JA" for a control group, else "NEIN"
    QString DeviceAddress;
    QString nodeNumber;  // the device type code
    QString DeviceType;
    QString ZoneLabel;
    QString DeviceLabel;
    int Gruppe = -1;
    int Melder = -1;
    QString SerienNr;
};

// The read window's detector grid (read-only).
class ClssPointTable : public RowTable<ClssPointRow> {
    Q_OBJECT
public:
    explicit ClssPointTable(QObject* parent = nullptr);

    void ResetDaten() { clearRows(); }
    void Add(const ClssPointRow& row) { appendRow(row); }  // texts cut to the fields' lengths
};

// Reads a CLSS system's configuration from the gateway over HTTPS (the
// bearer token goes to https addresses only and is never shown or logged),
// fills the CLSS model and the grid, and from there exports the detectors
// as CSV, registers them in the cloud and starts the maintenance. The
// request runs in the background; the window stays usable meanwhile.
class TFrmCLSS_ReadAusAnlage : public QDialog {
    Q_OBJECT
public:
    static constexpr auto kKeinApiLink =
        "Kein API Link vorhanden, tragen Sie zunächst einen API-Link in den CLSS-Einstellungen ein.";
    static constexpr auto kTestAnlagenId = "clss-test-0001";  // put into the id edit by F3

    explicit TFrmCLSS_ReadAusAnlage(QWidget* parent = nullptr);
    ~TFrmCLSS_ReadAusAnlage() override;

    // The wizard's system data; prepares the window and shows it modally,
    // unless there is no gateway address (then only the warning is shown).
    void Zeige(const TFmWartungsStartNeu::Anlagendaten& daten);
    void Uebernehme(const TFmWartungsStartNeu::Anlagendaten& daten) { anlage = daten; }
    // Reads the gateway settings and empties the window; false (after the
    // warning) when there is no gateway address.
    bool FormShow();

    // Starts the maintenance with the system data (the CLSS model holds the
    // configuration); the window closes after it.
    std::function<void(const TFmWartungsStartNeu::Anlagendaten&)> onWartungStarten;
    // The settings; FrmCLSS_Setting when not set.
    TFrmCLSS_Setting* setting = nullptr;
    // The registration module; FrmCLSS_MelderToCloud when not set.
    TFrmMelderToCloud* melderToCloud = nullptr;
    int uploadPauseMs = MelderUpload::kPauseMs;

    TFmWartungsStartNeu::Anlagendaten anlage;
    QString stApiLink;  // the configuration address prefix

    // Handlers, public for the tests.
    void cxButton1Click();  // "Auslesen"
    void cxButton2Click();  // "Wartung starten"
    void dxBarButton1Click();  // "Melder in die Cloud laden"
    void dxBarButton2Click();  // "csv Datei erstellen"
    void dxBarButton3Click();  // "Log Datei speichern"

    // Evaluates a configuration body; false with the reason on an error
    // (the rows and entries made before it stay).
    bool ParseJsonConfigBaum(const QByteArray& body, QString* error);

    bool readRunning() const { return !m_call.isNull(); }
    bool uploadRunning() const;
    QString lastExportPath() const { return m_exportPath; }
    QString lastLogPath() const { return m_logPath; }

    QLineEdit* cxTextEdit2 = nullptr;  // the CLSS system id
    QPushButton* cxButton1 = nullptr;
    QLabel* cxLabel1 = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;
    QTableView* cxGrid1 = nullptr;
    QPushButton* cxButton2 = nullptr;
    QAction* dxBarButton1 = nullptr;
    QAction* dxBarButton2 = nullptr;
    QAction* dxBarButton3 = nullptr;
    ClssPointTable virtMelder;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void memo(const QString& line);
    void received(bool ok, const QString& reason, const QByteArray& body);
    void fehler(const QString& reason);
    TFrmCLSS_Setting* settings() const;

    QPointer<platform::http::Call> m_call;
    quint64 m_readNumber = 0;
    ReadExport::Registrierung m_registrierung{this};
    QString m_exportPath;
    QString m_logPath;
};

extern TFrmCLSS_ReadAusAnlage* FrmCLSS_ReadAusAnlage;

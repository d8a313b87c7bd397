/*
 * Drives the reading of a system configuration over the serial port and shows the rooms next to a
 * trace of the read. Zeige() prepares the window, opens the port if it is closed and runs modally;
 * the request button then sends the query. The answers do not come back through this class: others
 * append to the room table and call trace() and SetzeWartungsStatus(), which reveals the start
 * button. Closing the visible window passes through done(), which closes the port and writes both
 * logs.
 */
#include "nursecall/curavoxlesen.h"

#include "nursecall/curavoxlog.h"
#include "nursecall/curavoxwartung.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnutils.h"

#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "platform/waits.h"
#include "settings/schnittstellesetup.h"
#include "workflow/readwindowparts.h"

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

TFrmCuravox_LeseDatenAusSRA* FrmCuravox_LeseDatenAusSRA = nullptr;

TFrmCuravox_LeseDatenAusSRA::TFrmCuravox_LeseDatenAusSRA(TFrmCuravox_Zarn_Data& data, TFrmCuravox_Zarn_Utils& zarn,
                                                         TFrmCuravox_Serutils& ser, TFrmCuravox_Log& log,
                                                         TFrmCuravox_MQTTLog& mqttLog, TFrmCuravox_Wartung& wartung,
                                                         QWidget* parent)
    : QDialog(parent), m_data(data), m_zarn(zarn), m_ser(ser), m_log(log), m_mqttLog(mqttLog), m_wartung(wartung)
{
    setWindowTitle(QStringLiteral("Curavo Daten auslesen"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    dxBarLargeButton1 = bar->addAction(QStringLiteral("Anforderung Systemkonfiguration"));
    bar->addSeparator();
    dxBarLargeButton3 = bar->addAction(QStringLiteral("Reset Schnittstelle "));
    bar->addSeparator();
    dxBarLargeButton4 = bar->addAction(QStringLiteral("Schnittstellen Parameter"));
    bar->addSeparator();
    dxBarLargeButton2 = bar->addAction(QStringLiteral("Protokoll"));
    bar->addSeparator();
    dxBarLargeButton5 = bar->addAction(QStringLiteral("Wartung starten"));
    layout->addWidget(bar);

    QGroupBox* zimmer = readwindow::framed(QStringLiteral("Zimmerliste"), this);
    // The grid works directly on the shared room table, so rows added elsewhere need no copying
    // into this window.
    cxGrid1 = readwindow::grid(&m_data.virtZimmer, zimmer);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int spalte : {0, 1, 2})  // Geprueft, Gesendet, Mark: the maintenance's
        cxGrid1->setColumnHidden(spalte, true);
    cxGrid1->setColumnWidth(5, 98);
    layout->addWidget(zimmer, 1);
    QGroupBox* trace = readwindow::framed(QStringLiteral("Trace"), this);
    cxMemo1 = readwindow::logMemo(trace);
    layout->addWidget(trace, 1);

    connect(dxBarLargeButton1, &QAction::triggered, this, &TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton1Click);
    connect(dxBarLargeButton2, &QAction::triggered, this, &TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton2Click);
    connect(dxBarLargeButton3, &QAction::triggered, this, &TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton3Click);
    connect(dxBarLargeButton4, &QAction::triggered, this, &TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton4Click);
    connect(dxBarLargeButton5, &QAction::triggered, this, &TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton5Click);
    resize(900, 650);
    FrmCuravox_LeseDatenAusSRA = this;
}

void TFrmCuravox_LeseDatenAusSRA::trace(const QString& zeile) { cxMemo1->appendPlainText(zeile); }

QStringList TFrmCuravox_LeseDatenAusSRA::traceZeilen() const
{
    QString text = cxMemo1->toPlainText();
    // Splitting an empty text would give a list with one empty line, so the empty memo is handled
    // separately.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFrmCuravox_LeseDatenAusSRA::init()
{
    m_zarn.InitRufarten();
    m_zarn.initModulTypen();
    m_zarn.InitModulArten();
    cxMemo1->clear();
    // Hidden until SetzeWartungsStatus(1) finds rooms. The room table itself is not emptied here,
    // so rooms from an earlier read stay in the grid.
    dxBarLargeButton5->setVisible(false);
}

// A port that cannot be opened is named in the trace; the window stays usable.
void TFrmCuravox_LeseDatenAusSRA::oeffnePort()
{
    // The error ends here, so the callers carry on and still trace the port's settings after a
    // failed opening.
    try {
        m_ser.oeffnePort();
    } catch (const platform::Error& e) {
        trace(QStringLiteral("Schnittstelle kann nicht geöffnet werden: ") + e.message());
    }
}

void TFrmCuravox_LeseDatenAusSRA::Zeige()
{
    init();
    // A port that is already open is left as it is; otherwise m_ser.init() has to run before the
    // opening.
    if (!m_ser.nrSeriell->isOpen()) {
        m_ser.init();
        oeffnePort();
    }
    trace(m_ser.GetComString());
    platform::execModal(*this);
}

void TFrmCuravox_LeseDatenAusSRA::SetzeWartungsStatus(int status)
{
    if (status == 0) {
        dxBarLargeButton5->setVisible(false);
    } else if (status == 1 && m_data.virtZimmer.count() > 0) {
        // Status 1 with an empty room table changes nothing, so the tables must be filled before
        // this is called. Values other than 0 and 1 are ignored.
        dxBarLargeButton5->setVisible(true);
        platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Die Systemdaten wurden ausgelesen."),
                              this);
    }
}

void TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton1Click()
{
    // This only sends the request; the trace line marks its start, not its completion.
    m_ser.AnforderungSystemkonfiguration();
    trace(QStringLiteral("Starte Abfrage der Systemkonfiguration"));
}

void TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton2Click() { m_log.Zeige(); }

void TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton3Click()
{
    // The port is closed before the wait and before the tables are emptied, so nothing read from
    // it can refill them in between. The trace is cleared before the reopening, which keeps an
    // opening error visible.
    m_ser.schliessePort();
    platform::SleepWithoutFreeze(1000);
    cxMemo1->clear();
    m_data.ResetAllTables();
    oeffnePort();
    trace(m_ser.GetComString());
}

void TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton4Click()
{
    // The port is closed while its parameters are being edited. m_ser.init() runs after the dialog
    // and before the reopening, the same order as in Zeige(). Without a setup dialog the port is
    // simply set up and opened again.
    m_ser.schliessePort();
    if (FmSchnittstelleSetup)
        FmSchnittstelleSetup->Zeige();
    m_ser.init();
    oeffnePort();
    trace(m_ser.GetComString());
}

void TFrmCuravox_LeseDatenAusSRA::dxBarLargeButton5Click()
{
    // The window closes only after NeueWartung() has returned. As close() ends in done(), which
    // closes the port, an earlier close would take the link away from the maintenance.
    m_wartung.NeueWartung();
    close();
}

// Closing: the port closed, both logs saved.
void TFrmCuravox_LeseDatenAusSRA::done(int result)
{
    // A call on a window that is not shown skips the port and the logs, so one showing of the
    // window saves them once. The check must come before QDialog::done(), which hides the window.
    if (isVisible()) {
        m_ser.schliessePort();
        m_log.WriteLog();
        m_mqttLog.WriteLog();
    }
    QDialog::done(result);
}

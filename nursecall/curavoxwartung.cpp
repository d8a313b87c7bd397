/*
 * Runs the maintenance dialog: three grids over shared tables, where the current room selects the
 * modules and the current module selects the buttons. Both selections live as row numbers in the
 * data object (aktZimmer, aktModul); cursor moves write them, and filtere turns them into the
 * filters of two proxy models, as it also does when the data reports a change. NeueWartung opens
 * the protocol file, gets the room list to the app and then blocks in the modal window. Leaving
 * takes the room out of test mode first, while the port is still open; the end button then closes
 * link, tables and port.
 */
#include "nursecall/curavoxwartung.h"

#include "nursecall/curavoxlog.h"
#include "nursecall/serutils.h"
#include "nursecall/zarndata.h"
#include "nursecall/zarnjson.h"
#include "nursecall/zarnmqtt.h"
#include "nursecall/zarnutils.h"

#include "app/systemlib.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "platform/serialport.h"
#include "platform/waits.h"
#include "workflow/readwindowparts.h"

#include <QAction>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

TFrmCuravox_Wartung* FrmCuravox_Wartung = nullptr;

namespace {

// Columns of virtModule and virtTaster that hold the serial number of the parent row. They have to
// follow the column order of those tables, or the filters compare the wrong field.
constexpr int kModulZimmerSpalte = 7;  // ZimmerSerienNr
constexpr int kTasterModulSpalte = 0;  // ModulSerienNr

// Returns the view, not the frame: the frame goes into the layout with its stretch factor, the
// view is kept for the signal connections.
QTableView* gitter(QAbstractItemModel* model, const QString& titel, QWidget* parent, QVBoxLayout* layout, int stretch)
{
    QGroupBox* box = readwindow::framed(titel, parent);
    QTableView* view = readwindow::grid(model, box);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(box, stretch);
    return view;
}

}  // namespace

TFrmCuravox_Wartung::TFrmCuravox_Wartung(TFrmCuravox_Zarn_Data& data, TFrmCuravo_Zarn_JSONUtils& json,
                                         TFrmCuravo_Zarn_MQTTUtils& mqtt, TFrmCuravox_Serutils& ser,
                                         TFrmCuravox_Log& log, TFrmCuravox_MQTTLog& mqttLog, QWidget* parent)
    : QDialog(parent), m_data(data), m_json(json), m_mqtt(mqtt), m_ser(ser), m_log(log), m_mqttLog(mqttLog)
{
    setWindowTitle(QStringLiteral("Curavox Wartung"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    dxBarLargeButton1 = bar->addAction(QStringLiteral("Wartung beenden"));
    bar->addSeparator();
    dxBarLargeButton2 = bar->addAction(QStringLiteral("Wartungsreport erstellen"));
    dxBarLargeButton2->setEnabled(false);
    dxBarLargeButton4 = bar->addAction(QStringLiteral("Curavox Protokoll"));
    dxBarLargeButton5 = bar->addAction(QStringLiteral("MQTT Protokoll"));
    for (QAction* a : {dxBarLargeButton1, dxBarLargeButton2, dxBarLargeButton4, dxBarLargeButton5})
        a->setToolTip(a->text());
    layout->addWidget(bar);

    m_module = new QSortFilterProxyModel(this);
    m_module->setSourceModel(&m_data.virtModule);
    m_module->setFilterKeyColumn(kModulZimmerSpalte);
    m_taster = new QSortFilterProxyModel(this);
    m_taster->setSourceModel(&m_data.virtTaster);
    m_taster->setFilterKeyColumn(kTasterModulSpalte);

    cxGrid1 = gitter(&m_data.virtZimmer, QStringLiteral("Zimmerliste"), this, layout, 2);
    cxGrid2 = gitter(m_module, QStringLiteral("Module"), this, layout, 3);
    cxGrid3 = gitter(m_taster, QStringLiteral("Taster"), this, layout, 1);
    hinweis = new QLabel(this);
    layout->addWidget(hinweis);

    connect(dxBarLargeButton1, &QAction::triggered, this, &TFrmCuravox_Wartung::dxBarLargeButton1Click);
    connect(dxBarLargeButton4, &QAction::triggered, this, &TFrmCuravox_Wartung::dxBarLargeButton4Click);
    connect(dxBarLargeButton5, &QAction::triggered, this, &TFrmCuravox_Wartung::dxBarLargeButton5Click);
    connect(cxGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { cxGrid1DBTableView1DblClick(index.row()); });
    // The room grid sits directly on virtZimmer, without a proxy, so its row numbers are table
    // rows and need no mapping.
    connect(cxGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& index) { zeigeZimmer(index.row()); });
    connect(cxGrid2->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& index) {
        // aktModul is a row of virtModule, while this index counts filtered rows: the first module
        // shown may be row 7 of the table. An invalid index, with no current row left, gives -1.
        const QModelIndex quelle = m_module->mapToSource(index);
        m_data.aktModul = quelle.isValid() ? quelle.row() : -1;
        filtere();
    });
    connect(&m_data, &TFrmCuravox_Zarn_Data::geaendert, this, &TFrmCuravox_Wartung::filtere);
    resize(1000, 700);
    FrmCuravox_Wartung = this;
}

// Brings both filters and the room cursor in line with aktZimmer and aktModul. Row numbers outside
// the tables count as "nothing selected", because the tables can shrink while a number is still
// held.
void TFrmCuravox_Wartung::filtere()
{
    // Whole-field match with special characters taken literally: "12" shows the modules of room
    // 12, not those of 112 or 123. An empty text becomes ^$, which leaves only rows with an empty
    // key.
    const auto genau = [](const QString& text) {
        return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$'));
    };
    const int z = m_data.aktZimmer;
    const QString zimmer = z >= 0 && z < m_data.virtZimmer.count() ? m_data.virtZimmer.rows()[z].SerienNr : QString();
    m_module->setFilterRegularExpression(genau(zimmer));
    // Read after the module filter is set, since filtering can move the module grid's current row
    // and its handler writes aktModul.
    const int m = m_data.aktModul;
    QString modul;
    // A module that belongs to another room does not count, so the button grid never shows buttons
    // of a module outside the current room.
    if (m >= 0 && m < m_data.virtModule.count() && m_data.virtModule.rows()[m].ZimmerSerienNr == zimmer)
        modul = m_data.virtModule.rows()[m].Seriennr;
    m_taster->setFilterRegularExpression(genau(modul));
    // Moving the cursor calls zeigeZimmer with the same row, which returns at once; that ends the
    // circle between the two methods.
    if (z >= 0 && cxGrid1->currentIndex().row() != z)
        cxGrid1->setCurrentIndex(m_data.virtZimmer.index(z, 0));
}

int TFrmCuravox_Wartung::sichtbareModule() const { return m_module->rowCount(); }
int TFrmCuravox_Wartung::sichtbareTaster() const { return m_taster->rowCount(); }

void TFrmCuravox_Wartung::zeigeZimmer(int zeile)
{
    if (zeile == m_data.aktZimmer)
        return;
    // The old module belongs to the room just left, so it is dropped before the filters are built
    // again.
    m_data.aktZimmer = zeile;
    m_data.aktModul = -1;
    filtere();
}

void TFrmCuravox_Wartung::protokollFehler(const QString& grund)
{
    hinweis->setText(QStringLiteral("Ergebnisse werden NICHT gespeichert: ") + grund);
    m_log.AddEntry(QStringLiteral("Protokolldatei: ") + grund);
    QPointer<TFrmCuravox_Wartung> self(this);
    // Label and log are written at once, but the box waits for the event loop, so it does not open
    // inside the call that reported the error. With the window as context, the timer call lapses
    // if the window is destroyed first.
    QTimer::singleShot(0, this, [self, grund] {
        if (self)
            platform::showMessage(platform::DialogKind::Fehler,
                                  QStringLiteral("Die Ergebnisse der Wartung werden nicht gespeichert.\n") + grund,
                                  self);
    });
}

void TFrmCuravox_Wartung::NeueWartung()
{
    dxBarLargeButton4->setVisible(false);
    dxBarLargeButton5->setVisible(false);
    m_data.protokoll.fehler = [this](const QString& grund) { protokollFehler(grund); };
    hinweis->clear();
    // A protocol file that is already open is kept and not opened a second time.
    if (!m_data.protokoll.istOffen() && m_data.protokoll.oeffne(protokollName, QDateTime::currentDateTime()))
        hinweis->setText(QStringLiteral("Ergebnisse werden gespeichert in ") + m_data.protokoll.pfad());
    // Connecting can finish after the window has ended; m_laeuft then keeps the room list from
    // being sent.
    m_mqtt.verbunden = [this] {
        if (m_laeuft)
            m_mqtt.PublishApp(m_json.CreateZimmerListeToAppJSON(101, 1));
    };
    // Set before Connect, because the handler above sends nothing while this is false.
    m_laeuft = true;
    if (!m_mqtt.bConnectJN && !m_mqtt.isConnected()) {
        m_mqtt.Init();
        m_mqtt.Schreibe_Log(QStringLiteral("Server : ") + m_mqtt.sMQTT_CloudServer);
        m_mqtt.Schreibe_Log(QStringLiteral("User : ") + m_mqtt.sMQTT_LoginUser);
        m_mqtt.Schreibe_Log(QStringLiteral("Link : ") + (FmSystemLib ? FmSystemLib->strMQTT_Link : QString()));
        m_mqtt.Schreibe_Log(QStringLiteral("MQTT Link : ") + m_mqtt.sMQTT_Subscribe);
        m_mqtt.Connect();  // the room list goes out once the broker has accepted
    } else {
        m_mqtt.PublishApp(m_json.CreateZimmerListeToAppJSON(101, 1));
    }
    m_data.aktZimmer = m_data.virtZimmer.count() > 0 ? 0 : -1;
    filtere();
    // Blocks until the dialog closes, so everything the window needs must be set up above, and
    // m_laeuft falls on each way out.
    platform::execModal(*this);
    m_laeuft = false;
}

// Takes the first mark if it is free and returns false; returns true when it is already taken,
// even by the same serial number.
bool TFrmCuravox_Wartung::CheckMark(const QString& serie)
{
    TFrmCuravox_Zarn_Utils& z = *FrmCuravox_Zarn_Utils;
    if (z.arAktMarkSatz.first().aktZimmerID.isEmpty()) {
        z.arAktMarkSatz.first() = {serie, true};
        return false;
    }
    return true;
}

void TFrmCuravox_Wartung::cxGrid1DBTableView1DblClick(int zeile)
{
    if (!m_data.ZimmerUmschalten(zeile))
        platform::showMessage(platform::DialogKind::Warnung,
                              QStringLiteral("Sie können nur 1 Zimmer im Wartungsmodus setzen."), this);
}

// Out of test mode at the panel: the request waits for the panel's next
// polls, so the port stays open until it has gone (or the wait is over).
void TFrmCuravox_Wartung::beendeTestmodus()
{
    m_data.BeendeTestmodus();
    QElapsedTimer uhr;
    uhr.start();
    // Ends with whichever comes first: no request open, port closed, or endeWarteMs reached. With
    // the default of 5000 that is about 250 steps of 20 ms.
    while (m_ser.anforderungOffen() && m_ser.nrSeriell->isOpen() && uhr.elapsed() < endeWarteMs)
        platform::SleepWithoutFreeze(20);
}

void TFrmCuravox_Wartung::dxBarLargeButton1Click()
{
    // Must come first: the request can only go out while the port is open, and the port is closed
    // at the end of this method.
    beendeTestmodus();
    m_laeuft = false;
    m_mqtt.Disconnect();
    m_data.CLoseAllDataBase();
    m_ser.schliessePort();
    done(QDialog::Accepted);
}

void TFrmCuravox_Wartung::dxBarLargeButton4Click() { m_log.Zeige(); }
void TFrmCuravox_Wartung::dxBarLargeButton5Click() { m_mqttLog.Zeige(); }

void TFrmCuravox_Wartung::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F3) {
        const bool zeigen = !dxBarLargeButton4->isVisible();
        dxBarLargeButton4->setVisible(zeigen);
        dxBarLargeButton5->setVisible(zeigen);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The close box (closeEvent) and Escape come here.
void TFrmCuravox_Wartung::reject()
{
    // m_laeuft is already false once the end button has done its work, so the wait for the panel
    // is not repeated. Link, tables and port stay as they are on this way out.
    if (m_laeuft && isVisible())
        beendeTestmodus();
    QDialog::reject();
}

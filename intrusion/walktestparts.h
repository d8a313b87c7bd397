#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <type_traits>

class QAbstractItemModel;
class QAction;
class QSortFilterProxyModel;
class QStatusBar;
class VirtMelderTable;
class QLabel;
class QObject;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class TFrmEMA_DB_Class;

// What the intrusion walk-test windows share: their logs and the app link,
// the "Logs" menu, the point grid's columns, the counters of the status bar,
// and the road of a completed test into the record and the cloud.
namespace walktest {

// The empty test filter the app is told of.
extern const QString kLeererFilter;
// The first entry of the area choice.
extern const QString kAlleBereiche;

// `eigen`, set to the program's `programm` while it is left empty.
template <typename T>
T& eigenOderProgramm(T*& eigen, std::type_identity_t<T>* programm)
{
    if (!eigen)
        eigen = programm;
    Q_ASSERT(eigen);
    return *eigen;
}

// The program's pointer to a window forgets it as it goes.
template <typename T>
void vergiss(T*& global, const T* self)
{
    if (global == self)
        global = nullptr;
}

void emaLog(const QString& line);
void mqttLog(const QString& line);
// The app link is on and the broker has accepted it.
bool appVerbunden();
// Publishes on strMQTT_Publish + "/app" with QoS 0.
bool publishApp(const QString& json);
// The test filter of (point, area) pairs to the app (the empty filter when
// there is none), while the app link is on for the system.
void sendeFilter(const QList<QPair<int, int>>& paare);
// Connects the app link with the system's MQTT settings unless it is connected.
void verbindeApp();
// The panel link as the app's ping and the notice window tell it: bad shows
// the notice and clears bAllesOK, good closes it and sets bAllesOK.
void meldeVerbindung(bool gut);

// The "Logs" menu ("MQTT Protokoll", "EMA Log", "JSON Log", each shown
// modally) at the end of the tool bar; `action` is its place there, hidden
// until F3.
QToolButton* logsMenu(QToolBar* toolBar, QAction** action);
// The point grid: read-only, whole rows, one at a time, over `model`.
QTableView* neuesGrid(QWidget* parent, QAbstractItemModel* model);
// The status bar with its text panels: the grid and the trace side by side
// between the tool bar and it.
QStatusBar* baueFenster(QWidget* window, QToolBar* toolBar, QWidget* grid, QWidget* memo, QLabel** panels, int count);
// Rows of the point table behind a grid's filter view.
int aktuelleZeile(const QTableView* grid, const QSortFilterProxyModel* view);
void setzeZeile(QTableView* grid, const QSortFilterProxyModel* view, const VirtMelderTable& table, int row);
QList<int> gezeigteZeilen(const QSortFilterProxyModel* view);

// The grid over the point table shows `shown` in this order, and no other field.
void zeigeSpalten(QTableView* grid, const QStringList& shown);
// Panels 0 to 2: sent, answered, still to answer.
void schreibeZaehler(QLabel* const panels[3], int gesendet, int antwort, int nochZuSenden);
// Panel 3: how many points are marked; orange from 16 on.
void zeigeMarkierte(QLabel* panel, int markiert);
bool istOrange(const QLabel* panel);

// A marked point under test.
struct FilterSatz {
    int Meldepunkt = 0;
    QString Bezeichnung;
    int Bereich = 0;
    int Status = 1;
    bool bGesendet = false;
};

// One event sent to the cloud.
struct CloudSatz {
    QDate Datum;
    QTime Uhrzeit;
    QString Meldung;
    int iBereich = 0;
    int iMeldePunkt = 0;
    QString MP_Name;
    int MITID = 0;
    int bGesendet = 0;
    int CloudStatus = 0;  // 1 once confirmed
    QString dsn;  // the stored row
};

// A completed test into the intrusion record. Not stored: the line for
// the logs, and the window's message once per failure spell.
struct Gespeichert {
    bool ok = false;
    QString dsn;  // the stored row
    QString fehler;  // why it was not stored
};
Gespeichert speichere(TFrmEMA_DB_Class& record, const QString& bereich, const QString& bereichName,
                      const QString& punkt, const QString& name, const QString& typ, int mid,
                      const QString& wasNicht, const std::function<void(const QString& line)>& log);
// Whether the completed tests are being stored: a failure is told once per
// spell of failures, in a message `was` names ("der Gruppe").
class Speicherzustand {
public:
    explicit Speicherzustand(QString was) : m_was(std::move(was)) { }
    // A test could not be stored: the window's message, once per spell.
    void fehler(QWidget* window, const QString& grund);
    // A test was stored; true when that ended a spell of failures (then logged).
    bool gespeichert();
    bool failed() const { return m_failed; }
    void reset() { m_failed = m_told = false; }

private:
    QString m_was;
    bool m_failed = false;
    bool m_told = false;
};

// Queues the stored event `dsn` with MelderSenden; its answer confirms the
// row in `record` and then runs `confirmed` (while `context` lives).
void sendeMelder(const QDateTime& jetzt, int punkt, int bereich, const QString& name, int mid, const QString& dsn,
                 TFrmEMA_DB_Class& record, QObject* context, std::function<void()> confirmed);

}  // namespace walktest

/*
 * Takes a completed walk test into the intrusion record and on to the cloud, and supplies the
 * windows with their grid, counters, log access and app link. speichere returns the stored row's
 * dsn, and sendeMelder takes that dsn to confirm the row once the cloud has answered. Only
 * Speicherzustand keeps state between calls; the free functions work on program-wide pointers such
 * as FrmMQTTModul, which they test first, so a missing module skips its step. Grid rows are
 * translated through the filter view, so callers deal in rows of the point table.
 */
#include "intrusion/walktestparts.h"

#include "app/dbvalues.h"
#include "app/systemlib.h"
#include "cloud/cloudapi.h"
#include "cloud/mqttlib.h"
#include "cloud/mqttmodul.h"
#include "intrusion/emadbclass.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "settings/systemmeldung.h"
#include "workflow/emalog.h"
#include "workflow/jsonlog.h"
#include "workflow/mqttlog.h"
#include "workflow/mqttsend.h"
#include "workflow/fensterlayout.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace walktest {

// The list holds one empty object rather than nothing; sendeFilter falls back to this text.
const QString kLeererFilter = QStringLiteral("{\"filter\":{\"gruppen\":[{}]}}");
const QString kAlleBereiche = QStringLiteral("<alle Bereiche>");

void emaLog(const QString& line)
{
    if (FrmEMA_Log)
        FrmEMA_Log->AddEntry(line);
}

void mqttLog(const QString& line)
{
    if (FrmMQTT_Log)
        FrmMQTT_Log->AddEntry(line);
}

bool appVerbunden() { return FmSystemLib && FmSystemLib->bMQTTJN && FrmMQTTModul && FrmMQTTModul->bConnectJN; }

bool publishApp(const QString& json)
{
    // Tests neither bMQTTJN nor the connection, so a caller asks appVerbunden first, as
    // sendeFilter does. A missing module counts as a failed publish.
    return FrmMQTTModul && FmSystemLib
        && FrmMQTTModul->Publish(FmSystemLib->strMQTT_Publish + QStringLiteral("/app"), 0, json);
}

void sendeFilter(const QList<QPair<int, int>>& paare)
{
    QString json = kLeererFilter;
    if (FrmMQTTLib) {
        // The filter object is shared through FrmMQTTLib, so it is cleared before the new pairs go
        // in, and also when paare is empty.
        FrmMQTTLib->Clear_Filter();
        for (const auto& [punkt, bereich] : paare)
            FrmMQTTLib->Add_Filter_Gruppe(punkt, bereich);
        if (!paare.isEmpty() && FrmMQTTLib->cFilter)
            json = FrmMQTTLib->cFilter->GetJsonString();
    }
    // With the app link switched off, nothing is logged or sent, but the library's filter has
    // already been brought up to date above.
    if (!FmSystemLib || !FmSystemLib->bMQTTJN)
        return;
    mqttLog(QStringLiteral("Filter : ") + json);
    // The short circuit skips the publish while the link is down; both cases leave the same
    // failure line and there is no second try.
    if (!appVerbunden() || !publishApp(json))
        mqttLog(QStringLiteral("Fehler beim Filter senden"));
}

void verbindeApp()
{
    // Asks the client itself rather than bConnectJN. While it is connected, changed settings are
    // not copied; they take effect with the next connect made here.
    if (!FrmMQTTModul || !FmSystemLib || FrmMQTTModul->ipqMQTT1.Connected())
        return;
    TFrmMQTTModul& app = *FrmMQTTModul;
    const TFmSystemLib& s = *FmSystemLib;
    app.strHost = s.strMQTT_Host;
    app.intPort = s.intMQTT_Port;
    app.strUser = s.strMQTT_User;
    app.strPass = s.strMQTT_Password;
    app.strClientID = s.strMQTT_ClientID;
    app.strTopic = s.strMQTT_Publish;
    app.Connect();
}

void meldeVerbindung(bool gut)
{
    // The flag is set even when there is no notice window to show.
    if (FrmMQTTModul)
        FrmMQTTModul->bAllesOK = gut;
    if (!FrmSystemMeldung)
        return;
    // Comparing with the visible state means that repeated reports of the same link state leave
    // the window alone.
    if (!gut && !FrmSystemMeldung->isVisible())
        FrmSystemMeldung->show();
    else if (gut && FrmSystemMeldung->isVisible())
        FrmSystemMeldung->close();
}

QToolButton* logsMenu(QToolBar* toolBar, QAction** action)
{
    // The tool bar owns the menu and is the context of the connections. Each log pointer is tested
    // when its entry is chosen, so a log window may be created or go after the menu was built.
    auto* logs = new QMenu(toolBar);
    QObject::connect(logs->addAction(QStringLiteral("MQTT Protokoll")), &QAction::triggered, toolBar, [] {
        if (FrmMQTT_Log)
            platform::execModal(*FrmMQTT_Log);
    });
    QObject::connect(logs->addAction(QStringLiteral("EMA Log")), &QAction::triggered, toolBar, [] {
        if (FrmEMA_Log)
            platform::execModal(*FrmEMA_Log);
    });
    QObject::connect(logs->addAction(QStringLiteral("JSON Log")), &QAction::triggered, toolBar, [] {
        if (FmJson_Log)
            platform::execModal(*FmJson_Log);
    });
    auto* button = new QToolButton(toolBar);
    button->setText(QStringLiteral("Logs"));
    button->setMenu(logs);
    // A click opens the menu directly, since the button has no action of its own. In a tool bar,
    // visibility is switched through the action that addWidget returns, not through the button.
    button->setPopupMode(QToolButton::InstantPopup);
    *action = toolBar->addWidget(button);
    return button;
}

QTableView* neuesGrid(QWidget* parent, QAbstractItemModel* model)
{
    auto* grid = new QTableView(parent);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    return grid;
}

QStatusBar* baueFenster(QWidget* window, QToolBar* toolBar, QWidget* grid, QWidget* memo, QLabel** panels, int count)
{
    // The caller owns the array behind panels, which must have room for count pointers.
    QStatusBar* statusBar = fensterlayout::statusLeiste(window, std::span<QLabel*>(panels, count));
    fensterlayout::ordne(window, toolBar, grid, memo, statusBar);
    return statusBar;
}

int aktuelleZeile(const QTableView* grid, const QSortFilterProxyModel* view)
{
    // The current index counts in the filtered view. With only table rows 2 and 5 shown in that
    // order, view row 1 gives 5.
    const QModelIndex current = grid->currentIndex();
    return current.isValid() ? view->mapToSource(current).row() : -1;
}

void setzeZeile(QTableView* grid, const QSortFilterProxyModel* view, const VirtMelderTable& table, int row)
{
    // A row that the filter hides maps to an invalid index, which leaves the grid without a
    // current row.
    grid->setCurrentIndex(view->mapFromSource(table.index(row, VirtMelderTable::fieldIndex(QStringLiteral("Name")))));
}

QList<int> gezeigteZeilen(const QSortFilterProxyModel* view)
{
    QList<int> rows;
    for (int row = 0; row < view->rowCount(); ++row)
        rows << view->mapToSource(view->index(row, 0)).row();
    return rows;
}

void zeigeSpalten(QTableView* grid, const QStringList& shown)
{
    QHeaderView* header = grid->horizontalHeader();
    for (int column = 0; column < VirtMelderTable::fieldNames().size(); ++column)
        grid->setColumnHidden(column, !shown.contains(VirtMelderTable::fieldNames().at(column)));
    // moveSection wants visual positions while fieldIndex gives the logical one, so visualIndex is
    // asked anew after each move. With fields A, B, C and shown C, A: C moves from 2 to 0, giving
    // C, A, B, then A is already at 1. Filling from the left keeps the placed columns where they
    // are.
    for (int position = 0; position < shown.size(); ++position)
        header->moveSection(header->visualIndex(VirtMelderTable::fieldIndex(shown.at(position))), position);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void schreibeZaehler(QLabel* const panels[3], int gesendet, int antwort, int nochZuSenden)
{
    panels[0]->setText(QStringLiteral(" An die Cloud gesendet ") + QString::number(gesendet));
    panels[1]->setText(QStringLiteral(" Antworten von der Cloud ") + QString::number(antwort));
    panels[2]->setText(QStringLiteral(" Noch zu senden ") + QString::number(nochZuSenden));
}

void zeigeMarkierte(QLabel* panel, int markiert)
{
    panel->setText(markiert == 0 ? QStringLiteral("Keine Melder zur Prüfung markiert")
                                 : QString::number(markiert) + QStringLiteral(" Melder zur Prüfung markiert"));
    // 15 marked points keep the default colour, 16 turn orange; the empty style sheet takes the
    // orange away again.
    panel->setStyleSheet(markiert >= 16 ? QStringLiteral("color: rgb(255,140,0)") : QString());
}

// Reads the state back from the style sheet, so these digits must match the ones zeigeMarkierte
// writes.
bool istOrange(const QLabel* panel) { return panel->styleSheet().contains(QLatin1String("255,140,0")); }

void Speicherzustand::fehler(QWidget* window, const QString& grund)
{
    // Set on each failure, before the early return, because gespeichert needs it to recognise the
    // end of the spell.
    m_failed = true;
    if (m_told)
        return;
    m_told = true;
    const QString text =
        QStringLiteral("Die Prüfung %1 konnte nicht gespeichert werden und wird nicht an die Cloud gesendet: ").arg(m_was)
        + grund;
    // The message waits for the event loop, so the failed store returns to its caller before a
    // dialog opens. The window may be gone by then, hence the QPointer, and the text is captured
    // by value.
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window), text] {
        platform::showMessage(platform::DialogKind::Fehler, text, window);
    });
}

bool Speicherzustand::gespeichert()
{
    if (!m_failed)
        return false;
    // Clears both flags, so the next failure is told again: with fail, fail, store, fail, the
    // first and the fourth call bring a message.
    reset();
    emaLog(QStringLiteral("Meldungen werden wieder gespeichert."));
    return true;
}

Gespeichert speichere(TFrmEMA_DB_Class& record, const QString& bereich, const QString& bereichName,
                      const QString& punkt, const QString& name, const QString& typ, int mid, const QString& wasNicht,
                      const std::function<void(const QString& line)>& log)
{
    const TFrmEMA_DB_Class::Added added =
        record.AddMeldePunkt(QStringLiteral("Ausgeloest"), bereich, bereichName, punkt, name, typ, mid);
    if (!added.stored) {
        // The log gets this line on each failure; limiting the message to one per spell is left to
        // Speicherzustand.
        log(QStringLiteral("Meldungen werden NICHT gespeichert: Bereich %1 %2 %3 %4, Mi. ID %5 (%6)")
                .arg(bereich, wasNicht, punkt, name)
                .arg(mid)
                .arg(added.error));
        return {false, {}, added.error};
    }
    return {true, db::readText(added.row.value(QStringLiteral("DSN"))), {}};
}

void sendeMelder(const QDateTime& jetzt, int punkt, int bereich, const QString& name, int mid, const QString& dsn,
                 TFrmEMA_DB_Class& record, QObject* context, std::function<void()> confirmed)
{
    if (!FmCloudAPI)
        return;
    // The answer comes later, when window or record may no longer exist. Without the record
    // nothing is confirmed; without the window the row is still confirmed and only the callback is
    // dropped.
    QPointer<QObject> fenster(context);
    QPointer<TFrmEMA_DB_Class> ziel(&record);
    FmCloudAPI->MelderSenden(jetzt.toString(QStringLiteral("dd.MM.yyyy")), jetzt.toString(QStringLiteral("HH:mm:ss")),
                             TFmSystemLib::OEM2Ansi(QByteArrayLiteral("Ausgeloest")), QString::number(punkt),
                             QString::number(bereich), name, mid, [fenster, ziel, dsn, mid, confirmed] {
                                 if (!ziel)
                                     return;
                                 // confirmed runs from the record's own callback, not as soon as
                                 // the cloud answers.
                                 ziel->WriteCloudResultStatus(dsn, mid, [fenster, confirmed] {
                                     if (fenster && confirmed)
                                         confirmed();
                                 });
                             });
}

}  // namespace walktest

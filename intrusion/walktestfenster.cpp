/*
 * Builds and runs the parts of a dialog: a selection box in the toolbar, a filtered grid, a memo
 * for log lines and a status bar with counters and hints. The grid and the memo must be created
 * before baueFenster() puts them into the window, and the counters and hints can be shown only
 * after it. The filter methods keep the view and bPruefungJN_Mark in step. Saving, sending and
 * connection messages go to a log and to the memo, and a failed save also refreshes the hints.
 */
#include "intrusion/walktestfenster.h"

#include "cloud/mqttlib.h"
#include "intrusion/emadbclass.h"
#include "platform/dialogs.h"
#include "workflow/statushints.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QToolBar>

namespace {

QString zeit(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }

}  // namespace

WalkTestFenster::WalkTestFenster(QWidget* parent, const QString& was) : QDialog(parent), m_speicher(was) { }

// Keys with a modifier skip FormKeyDown(). A key it does not take still reaches QDialog, which
// handles Escape and Enter.
void WalkTestFenster::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

// `clock`, when set, replaces the system time in the connection messages below.
QDateTime WalkTestFenster::now() const { return clock ? clock() : QDateTime::currentDateTime(); }

TFrmEMA_DB_Class& WalkTestFenster::record() { return walktest::eigenOderProgramm(emaRecord, FrmEMA_DB_Class); }

void WalkTestFenster::memo(const QString& line) { cxMemo1->appendPlainText(line); }

QStringList WalkTestFenster::memoLines() const
{
    // Empty lines are left out, so an index here need not match the line's position in the memo.
    return cxMemo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void WalkTestFenster::baueBereichswahl(QToolBar* toolBar)
{
    toolBar->addWidget(new QLabel(QStringLiteral("Bereich "), toolBar));
    dxBarCombo1 = new QComboBox(toolBar);
    dxBarCombo1->setMinimumWidth(220);
    toolBar->addWidget(dxBarCombo1);
}

void WalkTestFenster::fuelleBereiche(const QStringList& namen)
{
    // Without the blocker, clearing and refilling would run the handlers connected to the box as
    // if the user had chosen an entry.
    const QSignalBlocker block(dxBarCombo1);
    dxBarCombo1->clear();
    dxBarCombo1->addItem(walktest::kAlleBereiche);
    dxBarCombo1->addItems(namen);
    dxBarCombo1->setCurrentIndex(0);
}

void WalkTestFenster::baueGrid(walktest::Rasterfilter* view)
{
    m_view = view;
    cxGrid1 = walktest::neuesGrid(this, view);
}

void WalkTestFenster::zeigeAlle()
{
    m_view->setFilter(walktest::Rasterfilter::Filter::None);
    bPruefungJN_Mark = false;
}

void WalkTestFenster::zeigeAlleBereiche()
{
    if (m_view->filter() == walktest::Rasterfilter::Filter::None)
        return;
    zeigeAlle();
    const QSignalBlocker block(dxBarCombo1);
    dxBarCombo1->setCurrentIndex(0);
}

void WalkTestFenster::zeigeBereich(int bereich)
{
    m_view->setFilter(walktest::Rasterfilter::Filter::Bereich, bereich);
    // If the flag stayed true, the next dxBarButton6Click() would remove this filter instead of
    // switching to Markiert.
    bPruefungJN_Mark = false;
}

int WalkTestFenster::zeileZumMarkieren()
{
    // Counts the source model, so the message appears when there are no data at all, not when the
    // filter hides the rows.
    if (m_view->sourceModel()->rowCount() == 0) {
        platform::showMessage(platform::DialogKind::Informationen, QStringLiteral("Keine Daten zum Filtern vorhanden."),
                              this);
        return -1;
    }
    return currentRow();
}

void WalkTestFenster::warneVieleMarkiert()
{
    platform::showMessage(platform::DialogKind::Warnung,
                          QStringLiteral("Je mehr Melderpunkte sie markieren um so länger dauern die Antworten!"), this);
}

void WalkTestFenster::dxBarButton6Click()
{
    if (m_view->sourceModel()->rowCount() == 0)
        return;
    if (bPruefungJN_Mark) {
        zeigeAlle();
    } else {
        m_view->setFilter(walktest::Rasterfilter::Filter::Markiert);
        bPruefungJN_Mark = true;
    }
}

void WalkTestFenster::baueMemo()
{
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    // Beyond 5000 lines Qt drops the oldest, which bounds the memory used in a long run.
    cxMemo1->setMaximumBlockCount(5000);
}

QStatusBar* WalkTestFenster::baueFenster(QToolBar* toolBar, int panels, bool mitVerbindung)
{
    m_panels.assign(std::size_t(panels), nullptr);
    QStatusBar* statusBar = walktest::baueFenster(this, toolBar, cxGrid1, cxMemo1, m_panels.data(), panels);
    // Present only on request, hence the null check in zeigeHinweise().
    if (mitVerbindung)
        m_verbindungHinweis = statushints::add(statusBar, true);
    m_speicherHinweis = statushints::add(statusBar, true);
    m_cloudHinweis = statushints::add(statusBar, true);
    return statusBar;
}

int WalkTestFenster::currentRow() const { return walktest::aktuelleZeile(cxGrid1, m_view); }

QList<int> WalkTestFenster::shownRows() const { return walktest::gezeigteZeilen(m_view); }

QString WalkTestFenster::panelText(int i) const
{
    return i >= 0 && std::size_t(i) < m_panels.size() ? m_panels[std::size_t(i)]->text() : QString();
}

QString WalkTestFenster::speicherHinweis() const { return m_speicherHinweis->text(); }
QString WalkTestFenster::cloudHinweis() const { return m_cloudHinweis->text(); }

void WalkTestFenster::schreibeZaehler()
{
    walktest::schreibeZaehler(m_panels.data(), intGesendet, intAntwort, intNochZuSenden);
}

void WalkTestFenster::nullZaehler()
{
    intGesendet = 0;
    intAntwort = 0;
    intNochZuSenden = 0;
    schreibeZaehler();
}

// The difference is what is still unanswered: 5 sent and 3 answered give 2.
void WalkTestFenster::zaehleGesendet()
{
    ++intGesendet;
    intNochZuSenden = intGesendet - intAntwort;
    schreibeZaehler();
}

// Changes the numbers only; the status bar shows them after the next schreibeZaehler().
void WalkTestFenster::zaehleAntwort()
{
    ++intAntwort;
    intNochZuSenden = intGesendet - intAntwort;
}

void WalkTestFenster::zeigeHinweise()
{
    if (m_verbindungHinweis)
        statushints::set(m_verbindungHinweis, m_ausfall.hinweis());
    statushints::set(m_speicherHinweis, m_speicher.failed() ? statushints::nichtGespeichertText() : QString());
    statushints::set(m_cloudHinweis, statushints::cloudText(intGesendet - intAntwort));
}

walktest::Gespeichert WalkTestFenster::speichere(const QString& bereich, const QString& bereichName,
                                                 const QString& punkt, const QString& name, const QString& typ,
                                                 int mid, const QString& wasNicht)
{
    const walktest::Gespeichert gespeichert =
        walktest::speichere(record(), bereich, bereichName, punkt, name, typ, mid, wasNicht, [this](const QString& line) {
            walktest::emaLog(line);
            memo(line);
        });
    // A failure refreshes the hints at once, a success only when m_speicher.gespeichert() returns
    // true.
    if (!gespeichert.ok) {
        m_speicher.fehler(this, gespeichert.fehler);
        zeigeHinweise();
    } else if (m_speicher.gespeichert()) {
        zeigeHinweise();
    }
    return gespeichert;
}

void WalkTestFenster::sendeStatus(int punkt, int bereich, int status, int anzahl)
{
    if (!walktest::appVerbunden())
        return;
    TMQTTStatus meldung;
    meldung.Add(punkt, bereich, status, QString(), QString(), anzahl);
    const QString json = meldung.GetJsonString();
    // Written before publishing, so the memo line records an attempt; a failure is added to the
    // MQTT log only.
    memo(QStringLiteral("Sende -> ") + json);
    walktest::mqttLog(QStringLiteral("Sende -> ") + json);
    if (!walktest::publishApp(json))
        walktest::mqttLog(QStringLiteral("FEHLER beim senden"));
}

void WalkTestFenster::meldeVerloren(const QString& grund)
{
    // Read once, so that the log line, m_ausfall and the memo carry the same time.
    const QDateTime jetzt = now();
    walktest::emaLog(zeit(jetzt) + QLatin1Char(' ') + m_ausfall.verloren(jetzt, grund, this));
    memo(zeit(jetzt) + QLatin1Char(' ') + grund);
}

// Returns the time it logged, so that the caller can go on with the same instant instead of
// reading the clock again.
QDateTime WalkTestFenster::meldeWieder()
{
    const QDateTime jetzt = now();
    walktest::emaLog(zeit(jetzt) + QLatin1Char(' ') + m_ausfall.wieder(jetzt, this));
    return jetzt;
}

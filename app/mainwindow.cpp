/*
 * Builds the fixed-size main window, runs the start sequence once and passes clicks on to handlers
 * set from outside. The first showEvent queues FormShow, which works through the steps and stops
 * at the first that throws. Buttons start disabled; SchalteButtonsFrei enables those that have a
 * handler, and runAction calls it and turns a standard exception into a message. The counters are
 * count queries on Wartung, read again after the actions that can change them. ProgrammVerlassen
 * and closeEvent each run their own list of log savers, kept apart by m_endingByQuestion.
 */
#include "app/mainwindow.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TFmMain* FmMain = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcMain, "brelinka.main")

constexpr int kPanelWidths[5] = {120, 110, 100, 200, 0};

// The counters' captions: paused, not finished, not in the cloud.
const QString kZaehlerTexte[3] = {QStringLiteral("Wartungen mit Status Pause"),
                                  QStringLiteral("Wartungen mit Status nicht beendet"),
                                  QStringLiteral("Wartungen noch nicht in der Cloud")};

// A button that shows only an icon: its tip is also its accessible name.
QToolButton* iconButton(QStyle::StandardPixmap icon, const QString& tip, QWidget* parent)
{
    // The style is taken from the parent, so parent must not be null; it also owns the button.
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

QPushButton* bigButton(const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setMinimumHeight(44);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    font.setBold(true);
    button->setFont(font);
    button->setEnabled(false);  // enabled at the end of the start sequence
    return button;
}

}  // namespace

TFmMain::TFmMain(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brelinka"));
    // Set before the window is first shown, because setWindowFlags hides a window that is already
    // visible. The list has no maximize hint, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    // Header band: logo, information and release notes.
    auto* header = new QWidget(central);
    // The object name ties the style sheet to this one widget: the red background matches only
    // #header, while the white text reaches the labels inside it.
    header->setObjectName(QStringLiteral("header"));
    header->setStyleSheet(QStringLiteral("#header { background: #b71c1c; border-radius: 4px; }"
                                         "#header QLabel { color: white; }"));
    auto* headerLayout = new QHBoxLayout(header);
    auto* logo = new QLabel(QStringLiteral("Brelinka"), header);
    QFont logoFont = logo->font();
    logoFont.setPointSizeF(logoFont.pointSizeF() * 2.2);
    logoFont.setBold(true);
    logo->setFont(logoFont);
    auto* claim = new QLabel(QStringLiteral("Wartung von Brandmelde-, Einbruchmelde- und Rufanlagen"), header);
    m_btnInfo = iconButton(QStyle::SP_MessageBoxInformation, QStringLiteral("Info"), header);
    m_btnReleaseNotes = iconButton(QStyle::SP_FileDialogDetailedView, QStringLiteral("Versionshinweise"), header);
    m_btnInfo->setEnabled(false);  // enabled at the end of the start sequence
    m_btnReleaseNotes->setEnabled(false);
    headerLayout->addWidget(logo);
    headerLayout->addWidget(claim, 1);
    headerLayout->addWidget(m_btnInfo);
    headerLayout->addWidget(m_btnReleaseNotes);
    layout->addWidget(header);

    // Builds one caption, number and button row. The index "which" picks caption, label and button
    // alike: 0 paused, 1 not finished, 2 not in the cloud. showCounter writes to
    // m_counters[which], so the label has to be created before that call.
    auto counterRow = [this](QGridLayout* grid, int row, int which, QWidget* group) {
        grid->addWidget(new QLabel(kZaehlerTexte[which], group), row, 0);
        m_counters[which] = new QLabel(group);
        m_counters[which]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_counters[which]->setMinimumWidth(50);
        QFont font = m_counters[which]->font();
        font.setBold(true);
        m_counters[which]->setFont(font);
        showCounter(which, 0);
        grid->addWidget(m_counters[which], row, 1);
        m_listButtons[which] = iconButton(QStyle::SP_FileDialogListView,
                                          kZaehlerTexte[which] + QStringLiteral(" anzeigen"), group);
        m_listButtons[which]->setEnabled(false);
        grid->addWidget(m_listButtons[which], row, 2);
    };

    m_groupStatus = new QGroupBox(QStringLiteral("Status der Wartung"), central);
    auto* statusGrid = new QGridLayout(m_groupStatus);
    statusGrid->setColumnStretch(0, 1);
    counterRow(statusGrid, 0, 0, m_groupStatus);
    counterRow(statusGrid, 1, 1, m_groupStatus);
    layout->addWidget(m_groupStatus);

    m_groupCloud = new QGroupBox(QStringLiteral("Cloudstatus"), central);
    auto* cloudGrid = new QGridLayout(m_groupCloud);
    cloudGrid->setColumnStretch(0, 1);
    counterRow(cloudGrid, 0, 2, m_groupCloud);
    layout->addWidget(m_groupCloud);

    m_btnStart = bigButton(QStringLiteral("Prüfung starten"), central);
    m_btnHistorie = bigButton(QStringLiteral("Vorhandene Wartungen"), central);
    m_btnUpload = bigButton(QStringLiteral("Dateiupload"), central);
    m_btnSettings = bigButton(QStringLiteral("Einstellungen"), central);
    m_btnExit = bigButton(QStringLiteral("Programm verlassen"), central);
    for (QPushButton* button : {m_btnStart, m_btnHistorie, m_btnUpload, m_btnSettings, m_btnExit})
        layout->addWidget(button);
    layout->addStretch(1);
    setCentralWidget(central);

    // A panel with width 0 gets stretch 1 and takes the space the others leave; here that is panel
    // 4. The panels must exist before setStatusText is called further down.
    for (int i = 0; i < 5; ++i) {
        m_statusPanels[i] = new QLabel(this);
        m_statusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_statusPanels[i]->setMinimumWidth(kPanelWidths[i]);
        statusBar()->addWidget(m_statusPanels[i], kPanelWidths[i] > 0 ? 0 : 1);
    }
    statusBar()->setSizeGripEnabled(false);
    setStatusText(2, QStringLiteral("Servicetechnik"));
    setStatusText(4, QStringLiteral("BMA · EMA · SRA"));

    // runAction returns even when the handler throws a standard exception, so the counters are
    // read again after a failure too. An inspection can change any of the three numbers, hence all
    // are refreshed.
    connect(m_btnStart, &QPushButton::clicked, this, [this] {
        runAction(onPruefungStarten);
        LeseAlleZaehler();
    });
    connect(m_btnHistorie, &QPushButton::clicked, this, [this] { runAction(onVorhandeneWartungen); });
    connect(m_btnUpload, &QPushButton::clicked, this, [this] { runAction(onDateiupload); });
    connect(m_btnSettings, &QPushButton::clicked, this, [this] { runAction(onEinstellungen); });
    connect(m_btnExit, &QPushButton::clicked, this, &TFmMain::ProgrammVerlassen);
    connect(m_btnInfo, &QToolButton::clicked, this, [this] { runAction(onInfo); });
    connect(m_btnReleaseNotes, &QToolButton::clicked, this, [this] { runAction(onReleaseNotes); });
    // Each list button refreshes only the counter in its own row, once its handler has returned.
    connect(m_listButtons[0], &QToolButton::clicked, this, [this] {
        runAction(onListeWartungPause);
        LeseZaehlerPause();
    });
    connect(m_listButtons[1], &QToolButton::clicked, this, [this] {
        runAction(onListeWartungNichtBeendet);
        LeseZaehlerOffen();
    });
    connect(m_listButtons[2], &QToolButton::clicked, this, [this] {
        runAction(onListeCloudNichtGesendet);
        LeseZaehlerCloud();
    });

    // Keys reach the window before its controls.
    qApp->installEventFilter(this);

    // Comes after all widgets and status texts, since the size hint depends on them. The width is
    // at least 640; the height is the hint's own, because 0 never wins in expandedTo.
    setFixedSize(sizeHint().expandedTo(QSize(640, 0)));
    // Centres the window in the area left free by task bars. With 1920 x 1040 available and a
    // window of 640 x 600, (959, 519) minus (319, 299) puts the corner at (640, 220).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Common entry for the handlers and log savers. An empty action does nothing. A standard exception
// is shown as an error here, because exceptions must not travel through Qt's signal and event
// delivery.
void TFmMain::runAction(const Action& action)
{
    if (!action)
        return;
    try {
        action();
    } catch (const std::exception& e) {
        platform::showMessage(platform::DialogKind::Fehler, QString::fromStdString(e.what()), this);
    }
}

void TFmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_startScheduled)
        return;
    // Set before the timer is queued, so hiding and showing the window again cannot start the
    // sequence a second time.
    m_startScheduled = true;
    // The zero timer lets the show event finish first; the steps then run from the event loop with
    // the window already up and can open dialogs over it.
    QTimer::singleShot(0, this, [this] {
        FormShow();
        // A cancelled login asked for the end; it comes once the sequence is through.
        if (platform::programEnding())
            QCoreApplication::exit(0);
    });
}

int TFmMain::FormShow()
{
    int done = 0;
    // The steps run strictly in list order. done is raised before the skip test, so the result is
    // a position in the list: with an empty second step and a third that throws, 3 is returned.
    // std::as_const keeps the loop from detaching the shared list.
    for (const StartStep& step : std::as_const(m_startSequence)) {
        ++done;
        // Whether the program is ending is asked anew for each step, so a login cancelled in one
        // step already holds back the server steps behind it, while local steps still run.
        if (!step.run || (step.contactsServer && platform::programEnding()))
            continue;
        try {
            step.run();
        } catch (const std::exception& e) {
            qCWarning(lcMain) << "start step" << done << step.name << "failed:" << e.what();
            // A step that met a damaged file is told as the damage, once: the
            // file check (on this failure path only) finds it and shows its
            // message from the event loop instead of the step's.
            if (FmSQLLib && FmSQLLib->isOpen() && (FmSQLLib->istBeschaedigt() || !FmSQLLib->PruefeDatei()))
                return done;
            // Reached when the database is not open or its file check passes; then the step's own
            // message is the right one to show.
            platform::showMessage(platform::DialogKind::Fehler, QString::fromStdString(e.what()), this);
            return done;
        }
    }
    // Stays false when a step failed. Skipped steps do not count as failures, so it is also set
    // after a cancelled login.
    m_startDone = true;
    return done;
}

// Returns 0 when the database is not open and when the query fails, so a counter never stops the
// window from working; only the failed query is logged. The condition is joined into the SQL text
// unchanged and is therefore meant for fixed text like that of the three callers below.
int TFmMain::countWartung(const QString& condition)
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        return 0;
    QSqlQuery query(FmSQLLib->database());
    if (!db::exec(query, QStringLiteral("Select count(*) from Wartung where ") + condition) || !query.next()) {
        qCWarning(lcMain) << "counter query failed:" << query.lastError().text();
        return 0;
    }
    return query.value(0).toInt();
}

// The three conditions exclude each other. A row with WartungStatus 1 and CloudStatus 0 counts as
// paused only; it enters the cloud counter once its WartungStatus is 2.
int TFmMain::HoleWartungPause() { return countWartung(QStringLiteral("WartungStatus = 1")); }
int TFmMain::HoleWartungOffen() { return countWartung(QStringLiteral("WartungStatus = 0")); }
int TFmMain::HoleCloudOffen() { return countWartung(QStringLiteral("CloudStatus = 0 and WartungStatus = 2")); }

void TFmMain::showCounter(int which, int count)
{
    const QString number = QString::number(count);
    m_counters[which]->setText(number);
    // Read out with what it counts, not as a bare number.
    m_counters[which]->setAccessibleName(kZaehlerTexte[which] + QStringLiteral(": ") + number);
}

void TFmMain::LeseZaehlerPause() { showCounter(0, HoleWartungPause()); }
void TFmMain::LeseZaehlerOffen() { showCounter(1, HoleWartungOffen()); }
void TFmMain::LeseZaehlerCloud() { showCounter(2, HoleCloudOffen()); }

void TFmMain::LeseAlleZaehler()
{
    LeseZaehlerPause();
    LeseZaehlerOffen();
    LeseZaehlerCloud();
}

QString TFmMain::counterText(int which) const { return m_counters[which]->text(); }

// Shows or hides parts of the window according to the first row of Ansichten. FmSQLLib must exist,
// as it is used without a test. A failed read or insert is thrown as platform::Error, so as a
// start step it ends the sequence.
void TFmMain::SetzeAnsichten()
{
    QSqlDatabase db = FmSQLLib->database();
    QSqlQuery query(db);
    if (!db::exec(query, QStringLiteral("Select * from Ansichten")))
        throw platform::Error(QStringLiteral("Die Ansichten können nicht gelesen werden: ") + query.lastError().text());
    // An empty table gets one row with 1 in all five columns, so everything is visible until the
    // settings say otherwise. The row is then read back through query, because the lambda below
    // takes its values from there.
    if (!query.next()) {
        QSqlQuery insert(db);
        db::prepare(insert,
                    QStringLiteral("Insert into Ansichten (StatusWartung, CloudStatus, WartungStarten, "
                                   "VorWartungen, Sync) values (:a, :b, :c, :d, :e)"));
        for (const char* name : {":a", ":b", ":c", ":d", ":e"})
            insert.bindValue(QLatin1String(name), 1);
        if (!db::exec(insert))
            throw platform::Error(QStringLiteral("Die Ansichten können nicht gespeichert werden: ")
                                  + insert.lastError().text());
        db::exec(query, QStringLiteral("Select * from Ansichten"));
        query.next();
    }
    // Only the value 1 means visible; 0 or 2 hides the element. The column Sync decides over the
    // settings button. The upload and exit buttons have no column here and stay as they are.
    const auto shown = [&query](const char* column) { return db::readInt(query.value(QLatin1String(column))) == 1; };
    m_groupStatus->setVisible(shown("StatusWartung"));
    m_groupCloud->setVisible(shown("CloudStatus"));
    m_btnStart->setVisible(shown("WartungStarten"));
    m_btnHistorie->setVisible(shown("VorWartungen"));
    m_btnSettings->setVisible(shown("Sync"));
}

// Copies a report built into the program to the base folder and replaces an existing file of that
// name. The else-if chain keeps the first error and skips the rest. An error is only shown, not
// thrown, so a start step that calls this counts as done.
void TFmMain::extractReport(const QString& resource, const QString& fileName, const QString& errorPrefix)
{
    QFile source(resource);
    // flush belongs to the check further down: QFile buffers its writes, so a full disk may only
    // show up there and not in write.
    QFile target(QDir(platform::baseFolder()).filePath(fileName));
    QString error;
    if (!source.open(QIODevice::ReadOnly))
        error = source.errorString();
    else if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = target.errorString();
    else if (target.write(source.readAll()) < 0 || !target.flush())
        error = target.errorString();
    if (!error.isEmpty())
        platform::showMessage(platform::DialogKind::Plain, errorPrefix + error, this);
}

void TFmMain::ExtractReports_Historie()
{
    extractReport(QStringLiteral(":/reports/Historie_Ausgeloest.fr3"), QStringLiteral("Historie_Ausgeloest.fr3"),
                  QStringLiteral("Fehler beim Extrahieren des Reports Historie_Ausgeloest : "));
}

void TFmMain::ExtractReports_Melder()
{
    extractReport(QStringLiteral(":/reports/Melder_Ausgeloest.fr3"), QStringLiteral("Melder_Ausgeloest.fr3"),
                  QStringLiteral("Fehler beim Extrahieren des Reports Melder_Ausgeloest : "));
}

// Looks at the handlers as they are at this moment: one assigned later leaves its button disabled
// until this runs again. The exit button needs no handler, since the window itself carries out its
// action.
void TFmMain::SchalteButtonsFrei()
{
    // A button whose window is not wired stays disabled rather than doing nothing.
    m_btnStart->setEnabled(bool(onPruefungStarten));
    m_btnHistorie->setEnabled(bool(onVorhandeneWartungen));
    m_btnUpload->setEnabled(bool(onDateiupload));
    m_btnSettings->setEnabled(bool(onEinstellungen));
    m_btnExit->setEnabled(true);
    m_btnInfo->setEnabled(bool(onInfo));
    m_btnReleaseNotes->setEnabled(bool(onReleaseNotes));
    m_listButtons[0]->setEnabled(bool(onListeWartungPause));
    m_listButtons[1]->setEnabled(bool(onListeWartungNichtBeendet));
    m_listButtons[2]->setEnabled(bool(onListeCloudNichtGesendet));
}

// The panel index runs from 0 to 4. The fixed width of the window only grows here: if the panels
// need 700 and the window has 640 it becomes 700, and a shorter text later does not narrow it
// again.
void TFmMain::setStatusText(int panel, const QString& text)
{
    QLabel* label = m_statusPanels[panel];
    label->setText(text);
    // The panel takes the width its text needs, frame included; the window,
    // of fixed size otherwise, widens when its panels need more room.
    label->setMinimumWidth(qMax(kPanelWidths[panel], label->sizeHint().width()));
    // The status bar nests its panels' layout in its own: both forget their sizes.
    for (QLayout* panels : statusBar()->findChildren<QLayout*>())
        panels->invalidate();
    // Read only after the layouts were invalidated; otherwise the minimum could still be that of
    // the previous text.
    const int needed = statusBar()->minimumSizeHint().width();
    if (needed > width())
        setFixedWidth(needed);
}

QString TFmMain::statusText(int panel) const { return m_statusPanels[panel]->text(); }

// Any answer other than Ja leaves everything untouched. The savers go through runAction one by
// one, so one that fails with a standard exception does not keep the next from running.
void TFmMain::ProgrammVerlassen()
{
    if (platform::showMessage(platform::DialogKind::Bestaetigen,
                              QStringLiteral("Wollen Sie das Programm wirklich beenden?"), this)
        != platform::DialogButton::Ja)
        return;
    for (const Action& save : std::as_const(exitLogSavers))
        runAction(save);
    // This way out skips the closing handler and its log set.
    m_endingByQuestion = true;
    platform::requestProgramEnd();
    QCoreApplication::exit(0);
}

// Closing the window asks no question and cannot be refused, as the event is accepted in any case.
// After ProgrammVerlassen the flag is set and the savers are left out, so the logs are not saved
// twice.
void TFmMain::closeEvent(QCloseEvent* event)
{
    if (!m_endingByQuestion) {
        for (const Action& save : std::as_const(closeLogSavers))
            runAction(save);
    }
    platform::requestProgramEnd();
    event->accept();
}

// Does nothing while the database is not open. The call goes through runAction, so a failing
// status check ends in a message and not in the event filter.
void TFmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F6 && (modifiers & Qt::ControlModifier) && FmSQLLib && FmSQLLib->isOpen())
        runAction([] { FmSQLLib->CheckAnlagenStatus(); });
}

bool TFmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Seen once per key press: at the widget that receives it first.
    QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    // An unhandled key press is offered to the parent widgets in turn and passes this filter again
    // each time; comparing with the focus widget lets only the first pass through. The window test
    // leaves out keys pressed in other windows of the program.
    if (event->type() == QEvent::KeyPress && watched == receiver && receiver->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        FormKeyDown(key->key(), key->modifiers());
    }
    // The key is not consumed here, so the focused control still receives it.
    return QMainWindow::eventFilter(watched, event);
}

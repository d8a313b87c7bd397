#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;

// The main window: header icons, the three maintenance counters, five buttons
// and five status-bar panels. Its first display runs the start sequence.
// What the buttons open and what the start sequence does is given by the
// start-up code, which knows every module; this window knows none of them.
class TFmMain : public QMainWindow {
    Q_OBJECT
public:
    struct StartStep {
        QString name;
        std::function<void()> run;  // empty: the step's module is not built yet
        bool contactsServer = false;  // skipped once the program is ending
    };
    using Action = std::function<void()>;

    explicit TFmMain(QWidget* parent = nullptr);

    // Wiring, done once by the start-up code before the window is shown.
    void setStartSequence(QList<StartStep> steps) { m_startSequence = std::move(steps); }
    Action onPruefungStarten;
    Action onVorhandeneWartungen;
    Action onDateiupload;
    Action onEinstellungen;
    Action onInfo;
    Action onReleaseNotes;
    Action onListeWartungPause;
    Action onListeWartungNichtBeendet;
    Action onListeCloudNichtGesendet;
    QList<Action> exitLogSavers;  // "Programm verlassen": cloud, trace, raw data
    QList<Action> closeLogSavers;  // closing the window: those plus push and intrusion log

    // Runs the start sequence; an error ends it at the failing step. Once the
    // end of the program has been requested (a cancelled login), steps that
    // contact a server are skipped.
    // Returns the number of the last step run (1-based); 0 when none ran.
    int FormShow();
    bool startSequenceDone() const { return m_startDone; }

    int HoleWartungPause();
    int HoleWartungOffen();
    int HoleCloudOffen();
    void LeseZaehlerPause();
    void LeseZaehlerOffen();
    void LeseZaehlerCloud();
    void LeseAlleZaehler();  // paused, not finished, not in the cloud

    void SetzeAnsichten();
    void ExtractReports_Historie();
    void ExtractReports_Melder();
    void SchalteButtonsFrei();

    void setStatusText(int panel, const QString& text);
    QString statusText(int panel) const;

    // "Programm verlassen": asks, then saves the three logs and ends.
    void ProgrammVerlassen();
    // Ctrl+F6 (any further modifier allowed).
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Read by tests and by the screenshots of the manual.
    QString counterText(int which) const;  // 0 paused, 1 not finished, 2 not in the cloud
    QLabel* counterLabel(int which) const { return m_counters[which]; }
    QToolButton* listButton(int which) const { return m_listButtons[which]; }
    QLabel* statusPanel(int panel) const { return m_statusPanels[panel]; }
    QGroupBox* gruppeStatusWartung() const { return m_groupStatus; }
    QGroupBox* gruppeCloudstatus() const { return m_groupCloud; }
    QPushButton* buttonPruefungStarten() const { return m_btnStart; }
    QPushButton* buttonVorhandeneWartungen() const { return m_btnHistorie; }
    QPushButton* buttonDateiupload() const { return m_btnUpload; }
    QPushButton* buttonEinstellungen() const { return m_btnSettings; }
    QPushButton* buttonProgrammVerlassen() const { return m_btnExit; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int countWartung(const QString& condition);
    void extractReport(const QString& resource, const QString& fileName, const QString& errorPrefix);
    void runAction(const Action& action);
    void showCounter(int which, int count);

    QList<StartStep> m_startSequence;
    bool m_startScheduled = false;
    bool m_startDone = false;
    bool m_endingByQuestion = false;

    QGroupBox* m_groupStatus = nullptr;
    QGroupBox* m_groupCloud = nullptr;
    QLabel* m_counters[3] = {};
    QToolButton* m_listButtons[3] = {};
    QToolButton* m_btnInfo = nullptr;
    QToolButton* m_btnReleaseNotes = nullptr;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnHistorie = nullptr;
    QPushButton* m_btnUpload = nullptr;
    QPushButton* m_btnSettings = nullptr;
    QPushButton* m_btnExit = nullptr;
    QLabel* m_statusPanels[5] = {};
};

extern TFmMain* FmMain;

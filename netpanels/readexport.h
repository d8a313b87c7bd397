#pragma once

#include "cloud/meldertocloud.h"
#include "workflow/wartungsstartneu.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QPlainTextEdit;
class QWidget;

// What the read windows of networked panels share: the saved memo and the
// registration of their detectors (their detector list: workflow/detectorexport.h).
namespace ReadExport {

// Saves a window's memo as a log file with `prefix` and tells the outcome;
// nothing when the memo is empty. Returns the path written, else the empty text.
QString speichereMemo(QWidget* parent, const QString& prefix, const QString& memoText);

// A read window's registration of its detectors in the cloud: one run at a
// time, the hourglass shown from the question until the closing message,
// progress and answers in the window's memo, the action disabled meanwhile.
class Registrierung {
public:
    explicit Registrierung(QWidget* window) : m_window(window) {}
    ~Registrierung();
    Registrierung(const Registrierung&) = delete;
    Registrierung& operator=(const Registrierung&) = delete;

    bool running() const { return m_upload && m_upload->isRunning(); }
    void cancel();
    // Prepares the module with the system's numbers, asks, and on Yes
    // empties the memo and registers the rows (message ids from 1), with
    // `action` disabled until the run ends.
    void start(TFrmMelderToCloud& module, const TFmWartungsStartNeu::Anlagendaten& anlage,
               const QList<MelderUpload::Row>& rows, int pauseMs, QPlainTextEdit* memo, QAction* action);

private:
    void setBusy(bool busy);

    QWidget* m_window;
    QPlainTextEdit* m_memo = nullptr;
    QAction* m_action = nullptr;
    MelderUpload* m_upload = nullptr;
    TFrmMelderToCloud* m_module = nullptr;
    bool m_busy = false;
};

}  // namespace ReadExport

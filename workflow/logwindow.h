#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>

class QAction;
class QHideEvent;
class QPlainTextEdit;
class QShowEvent;
class QTemporaryFile;
class QTimer;
class QToolBar;

// A log window: a read-only memo of lines under a tool bar with "Schließen"
// and "Log Speichern". Lines are appended while the program runs and saved to
// the folder LOG as <prefix><HHmmss>.txt. Every log window of the program
// derives from this class with its own caption and prefix.
//
// The window keeps at most maximumLines() lines in memory. Older lines move,
// in chunks, into a spill file in the log folder (<prefix>-XXXXXX.spill,
// removed with the window or by clear()); a save writes the spill file first,
// then the kept lines, so it holds every line since the last clear(). When
// the spill file cannot be written the lines stay in memory: none is lost.
//
// A line longer than kMaximumLineLength characters is kept cut to that
// length, followed by " … (<full length> Zeichen)".
//
// The memo cxMemo1 is only the view: filled with the kept lines when the
// window is shown, emptied when it is hidden, and while it is shown given
// the new lines in one append per turn of the event loop (or per
// kBatchLines lines), since its cost is per append rather than per line.
class LogWindow : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `savedInfoName` names the log in the confirmation of "Log Speichern"
    // ("Die <name> Log Daten wurden ..."); empty shows no confirmation.
    LogWindow(const QString& caption, const QString& prefix, const QString& savedInfoName, QWidget* parent = nullptr);

    QPlainTextEdit* cxMemo1 = nullptr;
    QToolBar* toolBar = nullptr;
    QAction* actSchliessen = nullptr;
    QAction* actLogSpeichern = nullptr;

    // The outcome of writing a log file.
    struct SaveResult {
        bool attempted = false;  // there were lines to write
        bool written = false;
        QString path;  // the file written or attempted
        QString error;  // why it was not written
    };

    static constexpr int kDefaultMaximumLines = 5000;
    static constexpr int kBatchLines = 256;
    static constexpr int kMaximumLineLength = 4096;

    ~LogWindow() override;

    QString logPrefix() const { return m_prefix; }

    // The writers of the log. A line break in `text` starts a new line; each
    // line is bounded (boundedLine).
    void appendLine(const QString& text);  // the text as it is
    void appendStamped(const QString& text);  // "dd.MM.yyyy HH:mm:ss : text"
    void clear();  // every line, the spill file included
    int lineCount() const { return m_spilledLines + keptLineCount(); }  // every line since clear()
    bool isEmpty() const { return lineCount() == 0; }
    QStringList lines() const;  // the same lines, read back from the spill file first

    void setMaximumLines(int maximum);  // at least 1; takes effect with the next line
    int maximumLines() const { return m_maximumLines; }
    int keptLineCount() const { return int(m_lines.size()); }  // the lines in memory
    QString spillFilePath() const;  // empty while no line was spilled

    // Saves every line under `prefix` (see saveLines) and keeps the outcome
    // for lastSave().
    bool saveLog(const QString& prefix);
    // This window's saver; the default saves under the window's prefix.
    virtual bool WriteLog();
    const SaveResult& lastSave() const { return m_lastSave; }

    // The clock of every log stamp and file name; an empty clock restores
    // the computer's.
    static void setClock(Clock clock);
    static QDateTime now();

    static QString stampText(const QDateTime& when);  // "dd.MM.yyyy HH:mm:ss"
    // stampText(now()); on the computer's clock formatted once a second.
    static QString currentStampText();
    static QString stampedLine(const QString& text);  // currentStampText() + " : " + text
    // The line as kept: at most kMaximumLineLength characters, a longer one
    // cut (never inside a surrogate pair) and its full length named.
    static QString boundedLine(QStringView line);
    static QString logFileName(const QString& prefix, const QTime& time);  // prefix + "HHmmss.txt"
    static QString logFolder();  // FmToolsLib->strLogPfad

    // When `lines` is not empty: makes sure the log folder exists and writes
    // the lines (UTF-8, one per line) to logFolder()/logFileName(prefix,
    // now()); when a file of that name exists (a save in the same second or
    // at the same time on another day), the name gets "_2", "_3", ... before
    // ".txt". Returns whether a file was written; a failure is logged with
    // the path and reported as false.
    static bool saveLines(const QStringList& lines, const QString& prefix);
    // The same, after the content of the file `head` (raw UTF-8 lines) when
    // `head` is not empty.
    static SaveResult writeLogFile(const QString& prefix, const QString& head, const QStringList& lines);

public slots:
    // "Log Speichern": runs WriteLog, then confirms (also when nothing was
    // written); a failed write is reported with its path instead.
    virtual void LogSpeichern();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showNewLines();
    bool spillOldest(int count);

    QString m_prefix;
    QString m_savedInfoName;
    SaveResult m_lastSave;
    QStringList m_lines;  // the newest lines; older ones are in the spill file
    qsizetype m_unshown = 0;  // the last lines of m_lines not yet in the shown memo
    QTimer* m_viewTimer = nullptr;
    int m_maximumLines = kDefaultMaximumLines;
    int m_spillAt = kDefaultMaximumLines;  // kept lines that start the next spill
    int m_spilledLines = 0;
    bool m_spillFailureLogged = false;
    std::unique_ptr<QTemporaryFile> m_spill;
};

#pragma once

#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>

class QAction;
class QPlainTextEdit;
class QToolBar;

// A log window: a read-only memo of lines under a tool bar with "Schließen"
// and "Log Speichern". Lines are appended while the program runs and saved to
// the folder LOG as <prefix><HHmmss>.txt. Every log window of the program
// derives from this class with its own caption and prefix.
class LogWindow : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `savedInfoName` names the log in the confirmation of "Log Speichern"
    // ("Die <name> Log Daten wurden ..."); empty shows no confirmation.
    LogWindow(const QString& caption, const QString& prefix, const QString& savedInfoName,
              QWidget* parent = nullptr);

    QPlainTextEdit* cxMemo1 = nullptr;
    QToolBar* toolBar = nullptr;
    QAction* actSchliessen = nullptr;
    QAction* actLogSpeichern = nullptr;

    QString logPrefix() const { return m_prefix; }

    void appendLine(const QString& text);     // the text as it is
    void appendStamped(const QString& text);  // "dd.MM.yyyy HH:mm:ss : text"
    void clear();
    int lineCount() const;
    bool isEmpty() const { return lineCount() == 0; }
    QStringList lines() const;

    // Saves the memo under `prefix` (see saveLines).
    bool saveLog(const QString& prefix) const;
    // This window's saver; the default saves under the window's prefix.
    virtual bool WriteLog();

    // The clock of every log stamp and file name; an empty clock restores
    // the computer's.
    static void setClock(Clock clock);
    static QDateTime now();

    static QString stampText(const QDateTime& when);  // "dd.MM.yyyy HH:mm:ss"
    static QString stampedLine(const QString& text);  // stamp of now() + " : " + text
    static QString logFileName(const QString& prefix, const QTime& time);  // prefix + "HHmmss.txt"
    static QString logFolder();                       // FmToolsLib->strLogPfad

    // When `lines` is not empty: makes sure the log folder exists and writes
    // the lines (UTF-8, one per line) to logFolder()/logFileName(prefix,
    // now()), replacing a file of that name. Returns whether a file was
    // written; a failure is logged with the path and reported as false.
    static bool saveLines(const QStringList& lines, const QString& prefix);

public slots:
    // "Log Speichern": runs WriteLog, then confirms (also when nothing was written).
    virtual void LogSpeichern();

private:
    QString m_prefix;
    QString m_savedInfoName;
};

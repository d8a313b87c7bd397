/*
 * Collects log lines in memory, moves the oldest into a temporary file when there are too many,
 * shows the kept ones in a memo and writes them to text files. appendLine splits and bounds the
 * text, adds it to m_lines, spills if needed and then schedules showNewLines. m_unshown counts the
 * newest lines the visible memo still lacks, and the methods that change m_lines or the visibility
 * have to keep it in step. writeLogFile joins the spill file and m_lines, oldest first. Stamps and
 * file names share one clock across the windows.
 */
#include "workflow/logwindow.h"

#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHideEvent>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QShowEvent>
#include <QTemporaryFile>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace {

// Built on first use, so setClock works however early it is called. An empty function stands for
// the computer's clock.
LogWindow::Clock& clockSlot()
{
    static LogWindow::Clock clock;
    return clock;
}

// logFileName in `folder`; a name that is taken gets "_2", "_3", ... before ".txt".
QString freeLogPath(const QDir& folder, const QString& prefix, const QTime& time)
{
    const QString name = LogWindow::logFileName(prefix, time);
    // Drops ".txt": "JsonLog101530.txt" leaves the stem "JsonLog101530", and a taken name leads to
    // "JsonLog101530_2.txt".
    const QString stem = name.chopped(4);
    QString path = folder.filePath(name);
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt"));
    return path;
}

// The lines of a spill file: UTF-8, each ended by "\n".
QStringList readSpill(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Log spill file cannot be read:" << QDir::toNativeSeparators(path)
                             << file.errorString();
        return {};
    }
    QStringList result = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The last line ends with a break too, so split leaves an empty piece at the end: "a\nb\n"
    // gives "a", "b" and "". split returns at least one piece even for an empty file, so there is
    // something to remove.
    result.removeLast();
    return result;
}

}  // namespace

LogWindow::LogWindow(const QString& caption, const QString& prefix, const QString& savedInfoName, QWidget* parent)
    : QDialog(parent), m_prefix(prefix), m_savedInfoName(savedInfoName)
{
    setWindowTitle(caption);
    resize(800, 500);

    toolBar = new QToolBar(this);
    actSchliessen = toolBar->addAction(QStringLiteral("Schließen"));
    actSchliessen->setObjectName(QStringLiteral("actSchliessen"));
    actLogSpeichern = toolBar->addAction(QStringLiteral("Log Speichern"));
    actLogSpeichern->setObjectName(QStringLiteral("actLogSpeichern"));

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setReadOnly(true);
    cxMemo1->setUndoRedoEnabled(false);  // an undo history would keep every line ever appended
    cxMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    cxMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(cxMemo1, 1);

    connect(actSchliessen, &QAction::triggered, this, &QDialog::close);
    connect(actLogSpeichern, &QAction::triggered, this, &LogWindow::LogSpeichern);

    // With an interval of 0 the timer fires as soon as control is back in the event loop, so lines
    // appended in one go reach the memo together.
    m_viewTimer = new QTimer(this);
    m_viewTimer->setSingleShot(true);
    m_viewTimer->setInterval(0);
    connect(m_viewTimer, &QTimer::timeout, this, &LogWindow::showNewLines);
    // The memo drops its own oldest lines at this limit, even while m_lines holds more because
    // spilling failed.
    cxMemo1->setMaximumBlockCount(m_maximumLines);
}

// Defined here because the header only declares QTemporaryFile, and deleting the unique_ptr's
// object needs the complete type. Deleting it also removes the spill file.
LogWindow::~LogWindow() = default;

void LogWindow::appendLine(const QString& text)
{
    // A line break inside the text starts a new line, as in the memo
    // ("\r\n" is one break).
    const auto isBreak = [](QChar c) {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
    };
    if (std::any_of(text.cbegin(), text.cend(), isBreak)) {
        qsizetype from = 0;
        // Runs one step past the last character so that the final piece is added as well, even an
        // empty one: "a\r\nb\n" gives "a", "b" and "".
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isBreak(text.at(i))) {
                m_lines.append(boundedLine(QStringView(text).sliced(from, i - from)));
                ++m_unshown;
                if (i + 1 < text.size() && text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                from = i + 1;
            }
        }
    } else {
        // A short line shares the caller's text; a long one keeps only its cut copy.
        m_lines.append(text.size() <= kMaximumLineLength ? text : boundedLine(text));
        ++m_unshown;
    }
    if (m_lines.size() > m_spillAt)
        spillOldest(int(m_lines.size()) - (m_maximumLines - m_maximumLines / 8));
    // While the window is hidden nothing is pending, since showEvent fills the memo from scratch.
    // While it is shown, a full batch is appended at once instead of waiting for the event loop.
    if (!isVisible())
        m_unshown = 0;
    else if (m_unshown >= kBatchLines)
        showNewLines();
    else if (!m_viewTimer->isActive())
        m_viewTimer->start();
}

QString LogWindow::boundedLine(QStringView line)
{
    if (line.size() <= kMaximumLineLength)
        return line.toString();
    // A surrogate pair lying across the limit is left out whole, which keeps 4095 characters
    // instead of 4096. The note with the full length comes on top, so the result may be longer
    // than kMaximumLineLength.
    qsizetype kept = kMaximumLineLength;
    if (line.at(kept - 1).isHighSurrogate() && line.at(kept).isLowSurrogate())
        --kept;
    return line.first(kept).toString() + QStringLiteral(" \u2026 (%1 Zeichen)").arg(line.size());
}

void LogWindow::appendStamped(const QString& text) { appendLine(stampedLine(text)); }

// One append for all new lines: the memo's cost is per append, not per line.
void LogWindow::showNewLines()
{
    // appendLine also calls this directly for a full batch; a timer still running would then have
    // nothing left to do.
    m_viewTimer->stop();
    if (m_unshown == 0 || !isVisible())
        return;
    // With a small maximum, spilling can take away lines that were never shown, and m_unshown then
    // exceeds the kept lines. The text is replaced as a whole in that case, as the slice below
    // would start before the list.
    if (m_unshown >= m_lines.size()) {
        cxMemo1->setPlainText(m_lines.join(QLatin1Char('\n')));
        // setPlainText leaves the view at the top. Once it is at the end, appendPlainText keeps it
        // there until the user scrolls away.
        cxMemo1->moveCursor(QTextCursor::End);
    } else {
        cxMemo1->appendPlainText(m_lines.sliced(m_lines.size() - m_unshown).join(QLatin1Char('\n')));
    }
    m_unshown = 0;
}

void LogWindow::showEvent(QShowEvent* event)
{
    // Marks the kept lines as unshown, so that showNewLines takes its branch for replacing the
    // whole text. isVisible() is already true when Qt delivers this event.
    m_unshown = m_lines.size();
    cxMemo1->clear();
    QDialog::showEvent(event);
    showNewLines();
}

void LogWindow::hideEvent(QHideEvent* event)
{
    m_viewTimer->stop();
    m_unshown = 0;
    cxMemo1->clear();  // filled again when the window is shown
    QDialog::hideEvent(event);
}

void LogWindow::clear()
{
    m_lines.clear();
    m_unshown = 0;
    m_viewTimer->stop();
    cxMemo1->clear();
    // Deletes the spill file from the disk along with the object.
    m_spill.reset();
    m_spilledLines = 0;
    // A failed spill may have raised the threshold; an empty log starts from the normal one again.
    m_spillAt = m_maximumLines;
}

QStringList LogWindow::lines() const
{
    if (!m_spill)
        return m_lines;
    return readSpill(m_spill->fileName()) + m_lines;
}

void LogWindow::setMaximumLines(int maximum)
{
    m_maximumLines = qMax(1, maximum);
    // A lower maximum shortens the memo at once, but m_lines shrinks only when the next appended
    // line triggers a spill.
    m_spillAt = m_maximumLines;
    cxMemo1->setMaximumBlockCount(m_maximumLines);
}

QString LogWindow::spillFilePath() const { return m_spill ? m_spill->fileName() : QString(); }

// Moves the `count` oldest lines to the end of the spill file. When they
// cannot be written they stay, and the next try waits for another
// maximumLines() lines.
bool LogWindow::spillOldest(int count)
{
    QString failure;
    if (!m_spill) {
        const QString folder = logFolder();
        auto spill = std::make_unique<QTemporaryFile>(
            QDir(folder).filePath(m_prefix + QStringLiteral("-XXXXXX.spill")));
        // m_spill is set only once the file is open, so spillFilePath never names a file that
        // could not be created.
        if (QDir().mkpath(folder) && spill->open())
            m_spill = std::move(spill);
        else
            failure = QDir::toNativeSeparators(folder) + QLatin1Char(' ') + spill->errorString();
    }
    if (m_spill) {
        QByteArray data;
        for (int i = 0; i < count; ++i) {
            data.append(m_lines.at(i).toUtf8());
            data.append('\n');
        }
        // Remembers the old end so that a partly written chunk can be cut off again. Its lines
        // stay in m_lines and would otherwise turn up twice in a save.
        const qint64 end = m_spill->size();
        // The flush is needed because readSpill and writeLogFile open the file by name through a
        // second handle and would miss buffered data.
        if (m_spill->write(data) != data.size() || !m_spill->flush()) {
            failure = QDir::toNativeSeparators(m_spill->fileName()) + QLatin1Char(' ') + m_spill->errorString();
            m_spill->resize(end);
            m_spill->seek(end);
        }
    }
    if (!failure.isEmpty()) {
        if (!m_spillFailureLogged)
            qWarning().noquote() << "Log spill file cannot be written, the log window keeps every line:" << failure;
        m_spillFailureLogged = true;
        // After a failure at 5001 kept lines with a maximum of 5000 the next try comes above 10001
        // lines, not with every new line.
        m_spillAt = int(m_lines.size()) + m_maximumLines;
        return false;
    }
    // Removed only after the write has succeeded, so a line is either in the file or in memory.
    m_lines.remove(0, count);
    m_spilledLines += count;
    m_spillAt = m_maximumLines;
    m_spillFailureLogged = false;
    return true;
}

bool LogWindow::saveLog(const QString& prefix)
{
    m_lastSave = writeLogFile(prefix, spillFilePath(), m_lines);
    return m_lastSave.written;
}

bool LogWindow::WriteLog() { return saveLog(m_prefix); }

void LogWindow::LogSpeichern()
{
    // Reset first because WriteLog is virtual: an override that does not go through saveLog must
    // not be judged by the outcome of an earlier save.
    m_lastSave = {};
    WriteLog();
    if (m_lastSave.attempted && !m_lastSave.written) {
        const QString name = m_savedInfoName.isEmpty() ? QStringLiteral("Die Log Daten")
                                                       : QStringLiteral("Die %1 Log Daten").arg(m_savedInfoName);
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("%1 konnten nicht in die Datei %2 gespeichert werden: %3")
                                  .arg(name, QDir::toNativeSeparators(m_lastSave.path), m_lastSave.error),
                              this);
        return;
    }
    if (!m_savedInfoName.isEmpty())
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Die %1 Log Daten wurden in das Verzeichnis %2 gespeichert")
                                  .arg(m_savedInfoName, QDir::toNativeSeparators(logFolder())),
                              this);
}

void LogWindow::setClock(Clock clock) { clockSlot() = std::move(clock); }

namespace {

// The computer's local time to the second and its stamp text: the zone, which
// re-reads the system's zone file, is looked up and the text formatted once a
// second, not once a line.
struct Second {
    qint64 secs = std::numeric_limits<qint64>::min();
    QDateTime when;
    QString stamp;
};

const Second& currentSecond()
{
    // One copy per thread, so no lock is needed. The initial minimum value differs from any real
    // time and makes the first call fill it.
    thread_local Second second;
    const qint64 secs = QDateTime::currentSecsSinceEpoch();
    // Tests for a different second, not a later one, so the stamp also follows a computer clock
    // that is set back.
    if (secs != second.secs) {
        second.secs = secs;
        second.when = QDateTime::fromSecsSinceEpoch(secs);
        second.stamp = LogWindow::stampText(second.when);
    }
    return second;
}

}  // namespace

QDateTime LogWindow::now() { return clockSlot() ? clockSlot()() : currentSecond().when; }

QString LogWindow::stampText(const QDateTime& when) { return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

QString LogWindow::currentStampText() { return clockSlot() ? stampText(clockSlot()()) : currentSecond().stamp; }

QString LogWindow::stampedLine(const QString& text) { return currentStampText() + QStringLiteral(" : ") + text; }

QString LogWindow::logFileName(const QString& prefix, const QTime& time)
{
    return prefix + time.toString(QStringLiteral("HHmmss")) + QStringLiteral(".txt");
}

QString LogWindow::logFolder()
{
    if (FmToolsLib && !FmToolsLib->strLogPfad.isEmpty())
        return FmToolsLib->strLogPfad;
    return QDir(platform::baseFolder()).filePath(QStringLiteral("LOG"));
}

bool LogWindow::saveLines(const QStringList& lines, const QString& prefix)
{
    return writeLogFile(prefix, QString(), lines).written;
}

LogWindow::SaveResult LogWindow::writeLogFile(const QString& prefix, const QString& head, const QStringList& lines)
{
    SaveResult result;
    // Nothing to write leaves attempted false, which lets LogSpeichern tell this case from a
    // failed write.
    if (head.isEmpty() && lines.isEmpty())
        return result;
    result.attempted = true;
    const QString folder = logFolder();
    const QTime time = now().time();
    if (!QDir().mkpath(folder)) {
        result.path = QDir(folder).filePath(logFileName(prefix, time));
        result.error = QStringLiteral("Der Ordner %1 kann nicht angelegt werden").arg(QDir::toNativeSeparators(folder));
        qWarning().noquote() << "Log folder cannot be created:" << QDir::toNativeSeparators(folder)
                             << "- log not written:" << QDir::toNativeSeparators(result.path);
        return result;
    }
    result.path = freeLogPath(QDir(folder), prefix, time);
    // QSaveFile writes to a temporary file and renames it in commit(), so a return before that
    // leaves no half-written log under result.path.
    QSaveFile file(result.path);
    auto fail = [&](const QString& error) {
        result.error = error;
        qWarning().noquote() << "Log file cannot be written:" << QDir::toNativeSeparators(result.path) << error;
        return result;
    };
    // In text mode "\n" becomes "\r\n" on Windows. The spill file holds plain "\n" and is read
    // without that mode, so its breaks are translated just once, on the way out.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(file.errorString());
    if (!head.isEmpty()) {
        QFile source(head);
        if (!source.open(QIODevice::ReadOnly))
            return fail(QDir::toNativeSeparators(head) + QStringLiteral(": ") + source.errorString());
        while (!source.atEnd()) {
            // Copied in pieces of 1 MiB, so a large spill file never has to fit into memory.
            const QByteArray chunk = source.read(1 << 20);
            // An empty read before the end of the file is a read error; without this test the loop
            // would not end.
            if (chunk.isEmpty())
                return fail(QDir::toNativeSeparators(head) + QStringLiteral(": ") + source.errorString());
            if (file.write(chunk) != chunk.size())
                return fail(file.errorString());
        }
    }
    QByteArray data;
    for (const QString& line : lines) {
        data.append(line.toUtf8());
        data.append('\n');
    }
    if (file.write(data) != data.size() || !file.commit())
        return fail(file.errorString());
    result.written = true;
    return result;
}

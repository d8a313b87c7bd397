#include "workflow/logwindow.h"

#include "app/toolslib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

LogWindow::Clock& clockSlot()
{
    static LogWindow::Clock clock;
    return clock;
}

} // namespace

LogWindow::LogWindow(const QString& caption, const QString& prefix, const QString& savedInfoName,
                     QWidget* parent)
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
}

void LogWindow::appendLine(const QString& text) { cxMemo1->appendPlainText(text); }

void LogWindow::appendStamped(const QString& text) { cxMemo1->appendPlainText(stampedLine(text)); }

void LogWindow::clear() { cxMemo1->clear(); }

int LogWindow::lineCount() const
{
    const QTextDocument* doc = cxMemo1->document();
    // An empty document still has one (empty) block.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

QStringList LogWindow::lines() const
{
    QStringList result;
    if (isEmpty())
        return result;
    for (QTextBlock block = cxMemo1->document()->begin(); block.isValid(); block = block.next())
        result.append(block.text());
    return result;
}

bool LogWindow::saveLog(const QString& prefix) const { return saveLines(lines(), prefix); }

bool LogWindow::WriteLog() { return saveLog(m_prefix); }

void LogWindow::LogSpeichern()
{
    WriteLog();
    if (!m_savedInfoName.isEmpty())
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Die %1 Log Daten wurden in das Verzeichnis %2 gespeichert")
                                  .arg(m_savedInfoName, QDir::toNativeSeparators(logFolder())),
                              this);
}

void LogWindow::setClock(Clock clock) { clockSlot() = std::move(clock); }

QDateTime LogWindow::now() { return clockSlot() ? clockSlot()() : QDateTime::currentDateTime(); }

QString LogWindow::stampText(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString LogWindow::stampedLine(const QString& text) { return stampText(now()) + QStringLiteral(" : ") + text; }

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
    if (lines.isEmpty())
        return false;
    const QString folder = logFolder();
    const QString path = QDir(folder).filePath(logFileName(prefix, now().time()));
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "Log folder cannot be created:" << QDir::toNativeSeparators(folder)
                             << "- log not written:" << QDir::toNativeSeparators(path);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning().noquote() << "Log file cannot be written:" << QDir::toNativeSeparators(path) << file.errorString();
        return false;
    }
    QByteArray data;
    for (const QString& line : lines) {
        data.append(line.toUtf8());
        data.append('\n');
    }
    if (file.write(data) != data.size() || !file.commit()) {
        qWarning().noquote() << "Log file cannot be written:" << QDir::toNativeSeparators(path) << file.errorString();
        return false;
    }
    return true;
}

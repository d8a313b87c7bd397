/*
 * Saves a read window's memo to a log file and runs the upload of its rows to the cloud. start()
 * fills the module, asks the user, then hands the rows to a MelderUpload, whose progress lines
 * land in the memo. The upload's finished signal leads back here to release the action and the
 * cursor and to show the closing message. The upload object is kept and reused while the module
 * stays the same.
 */
#include "netpanels/readexport.h"

#include "platform/basefolder.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/safename.h"
#include "workflow/logwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QSaveFile>

namespace ReadExport {

QString speichereMemo(QWidget* parent, const QString& prefix, const QString& memoText)
{
    // An empty memo returns without a dialog and a failed write shows one, but both give the empty
    // text, so the result alone does not tell them apart.
    if (memoText.isEmpty())
        return {};
    const LogWindow::SaveResult saved = LogWindow::writeLogFile(prefix, QString(), memoText.split(QLatin1Char('\n')));
    if (!saved.written) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Datei ") + QDir::toNativeSeparators(saved.path)
                                  + QStringLiteral(" konnte nicht gespeichert werden: ") + saved.error,
                              parent);
        return {};
    }
    platform::showMessage(
        platform::DialogKind::Plain,
        QStringLiteral("Datei wurde ") + QDir::toNativeSeparators(saved.path) + QStringLiteral(" gespeichert"),
        parent);
    return saved.path;
}

Registrierung::~Registrierung()
{
    if (m_upload) {
        // Cut before the delete, so that an upload ended by it cannot call back into this object
        // while it is being destroyed.
        m_upload->disconnect(m_window);
        delete m_upload;  // ends a running registration
    }
    setBusy(false);
}

void Registrierung::cancel()
{
    if (running())
        m_upload->cancel();
}

void Registrierung::setBusy(bool busy)
{
    // Qt stacks override cursors, so each set needs exactly one restore. The guard keeps them
    // paired when the same state is set twice, as by the timer and then the destructor.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Registrierung::start(TFrmMelderToCloud& module, const TFmWartungsStartNeu::Anlagendaten& anlage,
                          const QList<MelderUpload::Row>& rows, int pauseMs, QPlainTextEdit* memo,
                          QAction* action)
{
    if (rows.isEmpty() || running())
        return;
    m_memo = memo;
    m_action = action;
    setBusy(true);
    module.SetGlobalPara();
    module.strVertragsNr = anlage.stVertragsNr;
    module.strAnlagenNr = anlage.stAnlagenNr;
    module.strProjektName = anlage.stProjekBez;
    if (platform::showMessage(platform::DialogKind::Bestaetigen,
                              QStringLiteral("Wollen Sie die Melderpunkte in der Cloud hochladen?"), m_window)
        != platform::DialogButton::Ja) {
        setBusy(false);
        return;
    }
    m_memo->clear();
    // The module keeps this function after the run, so the guarded pointer turns late lines into
    // nothing once the memo is gone.
    module.memoLine = [memo = QPointer<QPlainTextEdit>(m_memo)](const QString& line) {
        if (memo)
            memo->appendPlainText(line);
    };
    // An upload is bound to the module it was built with; another module needs a new one.
    if (!m_upload || m_module != &module) {
        delete m_upload;
        m_upload = new MelderUpload(module, m_window);
        m_module = &module;
    }
    // A reused upload still has the finished connection of its last run; left in place, a second
    // run would show two closing messages.
    m_upload->disconnect(m_window);
    m_upload->pauseMs = pauseMs;
    m_action->setEnabled(false);
    QObject::connect(m_upload, &MelderUpload::finished, m_window, [this](const MelderUpload::Summary& summary) {
        m_action->setEnabled(true);
        // Told once the answer's call has unwound.
        QTimer::singleShot(0, m_window, [this, summary] {
            setBusy(false);
            if (summary.cancelled)
                return;
            platform::showMessage(summary.allAccepted() ? platform::DialogKind::Informationen
                                                        : platform::DialogKind::Warnung,
                                  MelderUpload::closingText(summary), m_window);
        });
    });
    // With nr 2, count 5 and mid 2 the memo gets "Nr. 2 von 5 Sende ID 2 " followed by the row's
    // text.
    m_upload->start(rows, [this](int nr, int count, int mid, const MelderUpload::Row& row) {
        m_memo->appendPlainText(QStringLiteral("Nr. ") + QString::number(nr) + QStringLiteral(" von ")
                                + QString::number(count) + QStringLiteral(" Sende ID ") + QString::number(mid)
                                + QLatin1Char(' ') + row.text);
    });
}

}  // namespace ReadExport

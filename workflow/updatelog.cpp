/*
 * Extends a log window with a progress bar in its tool bar; entries are stamped as they come in,
 * and a progress report switches the bar between a measured and an endless display.
 */
#include "workflow/updatelog.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QToolBar>

#include <algorithm>

TFrmUpdate_Log* FrmUpdate_Log = nullptr;

TFrmUpdate_Log::TFrmUpdate_Log(QWidget* parent)
    : LogWindow(QStringLiteral("Update Log"), QStringLiteral("UpdateLog"), QStringLiteral("Update"), parent)
{
    pbDownload = new QProgressBar(this);
    pbDownload->setRange(0, 100);
    pbDownload->setValue(0);
    pbDownload->setMinimumWidth(200);
    toolBar->addWidget(pbDownload);
}

void TFrmUpdate_Log::AddEntry(const QString& text) { appendStamped(text); }

bool TFrmUpdate_Log::WriteLog() { return saveLog(logPrefix()); }

void TFrmUpdate_Log::SetzeFortschritt(qint64 received, qint64 total)
{
    if (total <= 0) {
        pbDownload->setRange(0, 0);
        return;
    }
    // Per mille, so that sizes above the range of int fit.
    pbDownload->setRange(0, 1000);
    // Multiplied before dividing: 512 of 2048 bytes give 250. The clamp holds the bar at 1000 if
    // more arrives than was announced.
    pbDownload->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
}

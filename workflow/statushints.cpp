/*
 * Creates status bar labels that start hidden; set shows a label only while its text is not empty,
 * so passing it an empty cloudText result hides the note.
 */
#include "workflow/statushints.h"

#include "cloud/cloudapi.h"

#include <QLabel>
#include <QStatusBar>

namespace statushints {

QLabel* add(QStatusBar* bar, bool permanent)
{
    auto* note = new QLabel(bar);
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    note->hide();
    if (permanent)
        bar->addPermanentWidget(note);
    else
        bar->addWidget(note);
    return note;
}

void set(QLabel* note, const QString& text)
{
    note->setText(text);
    note->setVisible(!text.isEmpty());
}

QString cloudText(int unbestaetigt)
{
    // Without an FmCloudAPI object the cloud counts as reachable, so no note appears, whatever the
    // count.
    const bool erreichbar = !FmCloudAPI || FmCloudAPI->melderSender->isReachable();
    return erreichbar ? QString() : QStringLiteral("Cloud nicht erreichbar – %1 Meldungen unbestätigt").arg(unbestaetigt);
}

QString nichtGespeichertText() { return QStringLiteral("Meldungen werden NICHT gespeichert"); }

}  // namespace statushints

#pragma once

#include "workflow/logwindow.h"

// The push log: every step of the push module. Its lines carry the stamp
// "dd.MM.yyyy HH:mm:ss:" directly followed by the text.
class TFrmFirebaseLog : public LogWindow {
    Q_OBJECT
public:
    explicit TFrmFirebaseLog(QWidget* parent = nullptr);

    void SchreibeWert(const QString& text);  // the text as one line
    void SchreibeFirebaseLog(const QString& text);  // stamped line (firebaseLine)
    // Saves every line into LOG as Firebase<HHmmss>.txt; false when nothing was written.
    bool Schreibelog();
    bool WriteLog() override { return Schreibelog(); }

    static QString firebaseLine(const QString& text);  // stamp of now() + ":" + text
};

extern TFrmFirebaseLog* FrmFirebaseLog;

#pragma once

#include "platform/dialogs.h"

#include <QList>
#include <QString>

// Answers message dialogs from a script while it lives. Each expectation is
// used once, in order; a dialog that no expectation matches fails the test
// and is answered with "OK" or "Nein".
class ScriptedDialogs {
public:
    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // `textPart` must occur in the dialog's text.
    ScriptedDialogs& expect(platform::DialogKind kind, const QString& textPart,
                            platform::DialogButton answer = platform::DialogButton::Ok);

    const QList<platform::DialogRequest>& shown() const { return m_shown; }
    bool allAnswered() const { return m_next == m_script.size(); }

private:
    struct Step {
        platform::DialogKind kind;
        QString textPart;
        platform::DialogButton answer;
    };
    QList<Step> m_script;
    qsizetype m_next = 0;
    QList<platform::DialogRequest> m_shown;
};

// Installed by the test main: any dialog fails the running test.
void installFailingDialogAnswerer();

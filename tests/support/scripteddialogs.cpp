/*
 * Answers dialogs through one global answerer, which is either the failing default or a script
 * read from front to back.
 */
#include "support/scripteddialogs.h"

#include <gtest/gtest.h>

using platform::DialogButton;
using platform::DialogRequest;

namespace {

DialogButton refuse(const DialogRequest& request)
{
    ADD_FAILURE() << "unexpected dialog \"" << request.caption.toStdString() << "\": " << request.text.toStdString();
    // Declines where the dialog offers "Nein"; otherwise the answer is Ok.
    return request.buttons.contains(DialogButton::Nein) ? DialogButton::Nein : DialogButton::Ok;
}

}  // namespace

void installFailingDialogAnswerer() { platform::setDialogAnswerer(refuse); }

ScriptedDialogs::ScriptedDialogs()
{
    platform::setDialogAnswerer([this](const DialogRequest& request) {
        m_shown.append(request);
        if (m_next < m_script.size()) {
            const Step& step = m_script[m_next];
            // Only the next step is compared. On a mismatch m_next stays put, so that step can
            // still match a later dialog.
            if (step.kind == request.kind && request.text.contains(step.textPart)) {
                ++m_next;
                return step.answer;
            }
        }
        return refuse(request);
    });
}

ScriptedDialogs::~ScriptedDialogs()
{
    EXPECT_TRUE(allAnswered()) << "scripted dialogs not shown: " << m_script.size() - m_next;
    // The installed lambda captures this, so it must be replaced before the object is gone.
    installFailingDialogAnswerer();
}

ScriptedDialogs& ScriptedDialogs::expect(platform::DialogKind kind, const QString& textPart, DialogButton answer)
{
    m_script.append({kind, textPart, answer});
    return *this;
}

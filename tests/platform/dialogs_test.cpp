/*
 * Runs message boxes against a scripted double that records what would be shown and hands back a
 * prepared answer. The answer has to be scripted before showMessage is called.
 */
#include "platform/dialogs.h"
#include "support/scripteddialogs.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Dialogs, CaptionsAndButtonsFollowTheKind)
{
    struct Case {
        DialogKind kind;
        const char* caption;
        QList<DialogButton> buttons;
    };
    const Case cases[] = {
        {DialogKind::Warnung, "Warnung", {DialogButton::Ok}},
        {DialogKind::Fehler, "Fehler", {DialogButton::Ok}},
        {DialogKind::Informationen, "Informationen", {DialogButton::Ok}},
        {DialogKind::Bestaetigen, "Bestätigen", {DialogButton::Ja, DialogButton::Nein}},
        {DialogKind::Plain, "Brelinka", {DialogButton::Ok}},
    };
    for (const Case& c : cases) {
        // A new script for each kind, so shown() holds just the one dialog of this round.
        ScriptedDialogs dialogs;
        // The prepared answer is a button the kind really has: Ja for the question, Ok for the
        // rest.
        dialogs.expect(c.kind, QStringLiteral("Text"),
                       c.kind == DialogKind::Bestaetigen ? DialogButton::Ja : DialogButton::Ok);
        showMessage(c.kind, QStringLiteral("Text"));
        ASSERT_EQ(dialogs.shown().size(), 1);
        EXPECT_EQ(dialogs.shown()[0].caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(dialogs.shown()[0].buttons, c.buttons);
    }
    EXPECT_EQ(buttonText(DialogButton::Ja), QStringLiteral("&Ja"));
    EXPECT_EQ(buttonText(DialogButton::Nein), QStringLiteral("&Nein"));
}

TEST(Dialogs, ScriptedAnswerIsReturned)
{
    ScriptedDialogs dialogs;
    // The script names just one word of the message; the full text is passed to showMessage below.
    dialogs.expect(DialogKind::Bestaetigen, QStringLiteral("beenden"), DialogButton::Nein);
    EXPECT_EQ(showMessage(DialogKind::Bestaetigen, QStringLiteral("Wollen Sie das Programm wirklich beenden?")),
              DialogButton::Nein);
}

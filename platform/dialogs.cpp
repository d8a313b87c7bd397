/*
 * Asks the user through modal message boxes or, when one is set, through a replacement answerer.
 * showMessage turns the kind into a request with caption and buttons, offers it to the answerer
 * first, and otherwise builds a QMessageBox and translates the clicked button back into a
 * DialogButton.
 */
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

DialogAnswerer& answerer()
{
    static DialogAnswerer instance;
    return instance;
}

}  // namespace

QString captionOf(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Warnung: return QStringLiteral("Warnung");
    case DialogKind::Fehler: return QStringLiteral("Fehler");
    case DialogKind::Informationen: return QStringLiteral("Informationen");
    case DialogKind::Bestaetigen: return QStringLiteral("Bestätigen");
    case DialogKind::Plain: return QStringLiteral("Brelinka");
    }
    return {};
}

QString buttonText(DialogButton button)
{
    switch (button) {
    case DialogButton::Ok: return QStringLiteral("OK");
    case DialogButton::Ja: return QStringLiteral("&Ja");
    case DialogButton::Nein: return QStringLiteral("&Nein");
    }
    return {};
}

void setDialogAnswerer(DialogAnswerer a) { answerer() = std::move(a); }

DialogButton showMessage(DialogKind kind, const QString& text, QWidget* parent)
{
    DialogRequest request{kind, captionOf(kind), text, {}};
    if (kind == DialogKind::Bestaetigen)
        request.buttons = {DialogButton::Ja, DialogButton::Nein};
    else
        request.buttons = {DialogButton::Ok};

    // Comes before any widget is created, so with an answerer set no window appears and nothing
    // blocks.
    if (answerer())
        return answerer()(request);

    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(request.caption);
    // Without this, QMessageBox guesses the format, and a text containing something like <b> could
    // be shown as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (kind) {
    case DialogKind::Warnung: box.setIcon(QMessageBox::Warning); break;
    case DialogKind::Fehler: box.setIcon(QMessageBox::Critical); break;
    case DialogKind::Informationen: box.setIcon(QMessageBox::Information); break;
    case DialogKind::Bestaetigen: box.setIcon(QMessageBox::Question); break;
    case DialogKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
    // Pairs each widget with its meaning, because exec() gives no usable DialogButton for buttons
    // added by text.
    QList<QPair<QPushButton*, DialogButton>> pushButtons;
    for (DialogButton b : request.buttons) {
        auto role = b == DialogButton::Nein ? QMessageBox::NoRole
            : b == DialogButton::Ja         ? QMessageBox::YesRole
                                            : QMessageBox::AcceptRole;
        pushButtons.append({box.addButton(buttonText(b), role), b});
    }
    // The first button is "Ja" in a confirmation, so Enter agrees; changing the order of
    // request.buttons changes that default.
    box.setDefaultButton(pushButtons.first().first);
    box.exec();
    for (const auto& [push, b] : pushButtons)
        if (box.clickedButton() == push)
            return b;
    // Closed with Escape or the close box.
    return kind == DialogKind::Bestaetigen ? DialogButton::Nein : DialogButton::Ok;
}

}  // namespace platform

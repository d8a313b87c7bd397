#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace platform {

// The dialog kinds of the program. Each has its own caption; `Plain` is the
// plain box with the program's title and a single OK button.
enum class DialogKind { Warnung, Fehler, Informationen, Bestaetigen, Plain };
enum class DialogButton { Ok, Ja, Nein };

struct DialogRequest {
    DialogKind kind;
    QString caption;
    QString text;
    QList<DialogButton> buttons;
};

using DialogAnswerer = std::function<DialogButton(const DialogRequest&)>;

// Shows a modal message dialog and returns the button pressed. Confirmation
// dialogs offer "&Ja" and "&Nein", all others "OK". Text is always plain text.
DialogButton showMessage(DialogKind kind, const QString& text, QWidget* parent = nullptr);

QString captionOf(DialogKind kind);
QString buttonText(DialogButton button);

// Replaces the real dialogs (tests); an empty answerer restores them.
void setDialogAnswerer(DialogAnswerer answerer);

}  // namespace platform

#pragma once

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QShowEvent;

// The program's change history: fixed notes built into the program, newest
// version first, in a read-only memo. Reads and writes nothing.
class TFmHistorie : public QDialog {
    Q_OBJECT
public:
    explicit TFmHistorie(QWidget* parent = nullptr);

    // What showing the window does (also run by showEvent).
    void FormShow();
    // Empties the memo, then adds the note lines one by one.
    void WriteHistorie();

    // The notes: per version a heading "dd.mm.yyyy  Version d.dd", then one
    // line per change ("+ " added or mended, "- " removed); a line holding a
    // single blank between two versions.
    static const QStringList& notizen();

    QPlainTextEdit* memHistorie;
    QPushButton* btnZurueck;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFmHistorie* FmHistorie;

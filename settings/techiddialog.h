#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// Asks for the technician id. `bAbbruch` is True unless "Anwenden" took a
// non-empty id into `sTechID`.
class TFmTechIDDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFmTechIDDialog(QWidget* parent = nullptr);

    QString sTechID;
    bool bAbbruch = true;

    // bAbbruch := True, id and edit emptied (also run by showEvent).
    void FormShow();
    // With an empty edit an information and the dialog stays; otherwise takes the id and closes.
    void Anwenden();
    // With an empty edit asks first; "Nein" keeps the dialog open.
    void Abbrechen();

    QLineEdit* edTechID = nullptr;
    QPushButton* btnAnwenden = nullptr;
    QPushButton* btnAbbrechen = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
};

extern TFmTechIDDialog* FmTechIDDialog;

#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

// The FTP account of the panel-file transfer: the single row of
// Anlagen_BMA_Setting. The password is shown masked and stored protected.
class TFmBMA_Setting : public QDialog {
    Q_OBJECT
public:
    explicit TFmBMA_Setting(QWidget* parent = nullptr);

    // Fills the three edits from the row, or empties them when there is none
    // (also run by showEvent). A row that cannot be read shows the error.
    void FormShow();
    // Stores the edits in the row (a new row gets a new key, an existing one
    // keeps its key) and closes; a database error is shown and the dialog stays.
    void Anwenden();
    void Abbrechen();

    QLineEdit* edFtpServer = nullptr;
    QLineEdit* edBenutzer = nullptr;
    QLineEdit* edKennwort = nullptr;
    QToolButton* btnKennwortZeigen = nullptr;  // shows the password while held down
    QPushButton* btnAnwenden = nullptr;
    QPushButton* btnAbbrechen = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void verbergeKennwort();
};

extern TFmBMA_Setting* FmBMA_Setting;

#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QShowEvent;

// A test bench for the app's push messages: sends one made-up detector event
// with the technician's number through the push module, directly to the
// app's device or to the technician's topics.
class TFrmFirebaseSimu : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFirebaseSimu(QWidget* parent = nullptr);

    // Shows the push log; the button "Firebaseprotokoll" stays disabled
    // while it is empty.
    std::function<void()> onProtokoll;

    // What showing the window does (also run by showEvent): "Direkt", the
    // technician number of the system state and the sample event.
    void FormShow();
    // "Senden": with "Klassisch" the device token is dropped, so that the
    // topics are used; with "Direkt" and no device token one is looked up
    // first. The push itself does not block; "Senden" is disabled until it
    // has ended.
    void SendenClick();
    // Whether a push of "Senden" is under way.
    bool sendetGerade() const { return m_sendet; }

    static constexpr int kDirekt = 0;  // entries of "Messageart"
    static constexpr int kKlassisch = 1;

    QLineEdit* edTechnikerNr;  // "Techniker Nr."
    QLineEdit* edMelderNr;  // "Melder Nr."
    QLineEdit* edGruppe;  // "Gruppe."
    QLineEdit* edMeldertext;  // "Meldertext"
    QComboBox* cbMessageart;  // "Messageart"
    QPushButton* btnSenden;
    QPushButton* btnZurueck;
    QPushButton* btnProtokoll;  // "Firebaseprotokoll"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sendeFertig();

    bool m_sendet = false;
};

extern TFrmFirebaseSimu* FrmFirebaseSimu;

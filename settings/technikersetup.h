#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A two-state switch that names its state ("An"/"Aus", "JA"/"NEIN").
class SchalterBox : public QCheckBox {
public:
    SchalterBox(const QString& textAn, const QString& textAus, QWidget* parent = nullptr);

private:
    QString m_an;
    QString m_aus;
};

// The technician settings: the push route and the main window's view
// switches (tables Techniker and Ansichten), a test push and the push trace.
class TFmTechnikerSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFmTechnikerSetup(QWidget* parent = nullptr);

    // F4: shows the push log window. Filled by the start-up code; empty: F4
    // does nothing.
    std::function<void()> onPushLog;

    // Shows the dialog modally.
    void Zeige();

    // "Anwenden": stores the view switches and the push route, sets
    // FmTechnikerLib->intFirebaseMessageArt to the stored route and stays open.
    // A database error is shown and nothing is stored.
    void Anwenden();
    // "Verbindung prüfen ": the device-token lookup, then a test push.
    void VerbindungPruefen();
    // F3: the device-token lookup only.
    void LadeDeviceToken();
    // Appends one line of the push trace to the memo.
    void schreibeMemo(const QString& text);

    // Handles F3 and F4; true when handled.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Texts of the test push.
    static constexpr auto kTestEreignis = "Testmelder";
    static constexpr auto kTestGruppe = "12";
    static constexpr auto kTestMelder = "2";
    static constexpr auto kTestText = "Kueche Technik";
    static constexpr auto kTestVertrag = "Test22";
    static constexpr auto kTestAnlage = "Test22";
    static constexpr auto kTestObjekt = "Test";

    QLineEdit* edTechnikerNr = nullptr;  // "Techniker Nr."
    SchalterBox* swPush = nullptr;  // "Push Nachrichten"
    SchalterBox* swStatusWartung = nullptr;  // "Status der Wartungen"
    SchalterBox* swCloudStatus = nullptr;  // "Cloudstatus"
    SchalterBox* swWartungStarten = nullptr;  // "Wartung starten"
    SchalterBox* swVorWartungen = nullptr;  // "Vorhandene Wartungen"
    QComboBox* cbMessageart = nullptr;  // "Direkt", "Klassisch"
    QPlainTextEdit* cxMemo1 = nullptr;
    QPushButton* btnAnwenden = nullptr;
    QPushButton* btnVerbindungPruefen = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LeseWerte();  // throws platform::Error
    void schreibeWerte();  // throws platform::Error
};

extern TFmTechnikerSetup* FmTechnikerSetup;

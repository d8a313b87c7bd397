#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

// The settings hub behind the main window's "Einstellungen": six buttons that
// open the settings dialogs. The dialogs are reached through their global
// instances; a missing one leaves its button without effect.
class TFmEinstellungen : public QDialog {
    Q_OBJECT
public:
    explicit TFmEinstellungen(QWidget* parent = nullptr);

    // "CLSS Einstellungen ": shows the CLSS gateway settings. Filled by the
    // start-up code; while it is empty the button is disabled.
    std::function<void()> onClssEinstellungen;

    // Shows the hub modally.
    void Zeige();

    // The button handlers.
    void TechnikerClick();
    void SchnittstelleClick();
    void CloudeinstellungenClick();
    void ProxyeinstellungenClick();
    void BackuplisteClick();
    void ClssEinstellungenClick();

    QPushButton* buttonTechniker() const { return m_btnTechniker; }
    QPushButton* buttonSchnittstelle() const { return m_btnSchnittstelle; }
    QPushButton* buttonCloudeinstellungen() const { return m_btnCloud; }
    QPushButton* buttonProxyeinstellungen() const { return m_btnProxy; }
    QPushButton* buttonBackupliste() const { return m_btnBackup; }
    QPushButton* buttonClssEinstellungen() const { return m_btnClss; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void laufeGeschuetzt(const std::function<void()>& action);

    QPushButton* m_btnTechniker = nullptr;
    QPushButton* m_btnSchnittstelle = nullptr;
    QPushButton* m_btnCloud = nullptr;
    QPushButton* m_btnProxy = nullptr;
    QPushButton* m_btnBackup = nullptr;
    QPushButton* m_btnClss = nullptr;
};

extern TFmEinstellungen* FmEinstellungen;

#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSqlQueryModel;
class QTableView;

// Entry dialog of one cloud server (a row of table CloudServer). Its fields
// are the values going in and coming out; `bAbbruch` tells whether it was
// applied.
class TFmCloudDetailSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFmCloudDetailSetting(QWidget* parent = nullptr);

    QString strBez;
    QString strApiLink;
    QString strWebLink;
    QString strAdminLink;
    QString strMandantID;
    QString strTechnikerID;
    int iDatenUpLoad = 0;  // 0 "Keine", 1 "FTP", 2 "CLOUD"
    int iMussInName = 0;  // 0 "Nichts", 1 "Anlagen Nr.", 2 "Vertrags Nr."
    bool bAbbruch = true;

    // Shown by "Anwenden" when the transfer "FTP" is chosen; empty: skipped.
    std::function<void()> onFtpEinstellungen;

    // Shows the dialog empty (transfer "CLOUD", name rule "Nichts").
    void Neu();
    // Shows the dialog with these values; `sTechnikerID` is not used. The two
    // numbers come as text; anything that is not 0, 1 or 2 shows as 0.
    void Zeige(const QString& sBez, const QString& sApiLink, const QString& sWebLink, const QString& sAdminLink,
               const QString& sTechnikerID, const QString& sMandantID, const QString& sDateiUpload,
               const QString& sMussInName);

    // Appends a CloudServer row with a new key from the fields.
    // Throws platform::Error when the database refuses.
    void NeueZeileSpeichern() const;

    // "Anwenden" and "Abbrechen" (also reached through the buttons).
    void Anwenden();
    void Abbrechen();

    QLineEdit* editBezeichnung() const { return m_edBez; }
    QLineEdit* editApiLink() const { return m_edApiLink; }
    QComboBox* listeDateiuebertragung() const { return m_cbUpload; }
    QComboBox* listeMussInName() const { return m_cbMussInName; }
    QPushButton* buttonAnwenden() const { return m_btnAnwenden; }
    QPushButton* buttonAbbrechen() const { return m_btnAbbrechen; }

    static constexpr auto kMandant = "brelinka";

private:
    void FuelleEdits();
    void zeigeNamensregel();

    QLineEdit* m_edBez = nullptr;
    QLineEdit* m_edApiLink = nullptr;
    QComboBox* m_cbUpload = nullptr;
    QLabel* m_lbMussInName = nullptr;
    QComboBox* m_cbMussInName = nullptr;
    QPushButton* m_btnAnwenden = nullptr;
    QPushButton* m_btnAbbrechen = nullptr;
};

// List window of the cloud servers: add, edit and remove rows of CloudServer.
class TFmCloudSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFmCloudSetting(QWidget* parent = nullptr);

    // Reads "Select * from CloudServer" into the grid; keeps the current row
    // when it still exists, else the first row is current.
    void Neuladen();

    // The button handlers. Database errors are shown in the error dialog.
    void Hinzufuegen();
    void Bearbeiten();
    void Entfernen();

    QTableView* grid() const { return m_grid; }
    int zeilen() const;
    int aktuelleZeile() const;
    void setzeAktuelleZeile(int row);
    QPushButton* buttonHinzufuegen() const { return m_btnAdd; }
    QPushButton* buttonBearbeiten() const { return m_btnEdit; }
    QPushButton* buttonEntfernen() const { return m_btnRemove; }
    QPushButton* buttonSchliessen() const { return m_btnClose; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bearbeiten();
    void entfernen();

    QSqlQueryModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnRemove = nullptr;
    QPushButton* m_btnClose = nullptr;
};

extern TFmCloudDetailSetting* FmCloudDetailSetting;
extern TFmCloudSetting* FmCloudSetting;

#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// "Dateien in die Cloud laden": a document or panel file, renamed by kind,
// system, contract, type and version, copied into "Upload" and sent to the
// servicing API (operation 9).
class TFmDatei_UpLoad : public QDialog {
    Q_OBJECT
public:
    explicit TFmDatei_UpLoad(QWidget* parent = nullptr);
    ~TFmDatei_UpLoad() override;

    // A free upload (the main window's "Dateiupload").
    void Neu();
    // The panel file at the end of a maintenance, with the fields preset.
    void WartungsEnde();
    // Builds the upload name, copies into "Upload" and sends; false when
    // nothing was sent (the reason was shown).
    bool WandleDatei(const QString& sDateiName);
    // The name WandleDatei sends under, for a file path; empty with the
    // reason in `grund` when the name would not stay a plain file name.
    QString UploadName(const QString& sDateiName, QString& grund) const;

    // The answer to operation 9: shown to the technician; it closes the
    // open dialog. Wire the cloud client's receivers.fileAnswer here.
    static void ZeigeAntwort(const QString& text);

    static int DateiTyp(const QString& art);

    void ArtGeaendert();  // "Art des Dokumentes" chosen
    void AnlagenartGeaendert();  // "Anlagenart " changed: the type list is rebuilt
    void DateiGewaehlt(const QString& pfad);  // the file button's choice
    void Senden();  // "Datei in die Cloud übertagen"

    QComboBox* cxComboBox1 = nullptr;  // "Art des Dokumentes"
    QLineEdit* cxTextEdit1 = nullptr;  // "Anlagen Nr. "
    QLineEdit* cxTextEdit2 = nullptr;  // "Vertrags Nr. "
    QLineEdit* cxButtonEdit1 = nullptr;  // "Datei"
    QToolButton* btnDatei = nullptr;
    QLineEdit* cxTextEdit3 = nullptr;  // "Alte Dateiname"
    QLineEdit* cxTextEdit4 = nullptr;  // "Neuer Dateiname"
    QComboBox* cxComboBox3 = nullptr;  // "Anlagenart "
    QComboBox* cxComboBox2 = nullptr;  // "Anlagentyp"
    QLineEdit* cxTextEdit5 = nullptr;  // "Versionsnr. "
    QLabel* RzGlyphStatus1 = nullptr;  // status caption, never shown
    QPushButton* btnAbbrechen = nullptr;
    QPushButton* btnSenden = nullptr;

private:
    void fuelleArten(const QString& gewaehlt);
    void zeigeProgrammierung(bool sichtbar);

    QWidget* m_labelAnlagenart = nullptr;
    QWidget* m_labelAnlagentyp = nullptr;
    QWidget* m_labelVersion = nullptr;
    static TFmDatei_UpLoad* s_offen;
};

#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The three values of the nurse-call report header.
struct ReportKopf {
    QString projekt;
    QString firma;
    QString techniker;
    bool operator==(const ReportKopf&) const = default;
};

// The three report fields. Their one owner is the nurse-call state window
// (TFrmCuravox_Helper derives from this); the dialog below edits them.
struct ReportFelder {
    QString sReportProjekt;
    QString sReportFirma;
    QString sReportTechniker;
};

// The report header dialog and its file "Report_Setting.json" in the base
// folder, editing the fields of the owner it is bound to.
class TFrmReportSetting : public QDialog {
    Q_OBJECT
public:
    explicit TFrmReportSetting(QWidget* parent = nullptr);

    // The owner of the three fields; while none is bound, the dialog edits
    // the file alone.
    ReportFelder* felder = nullptr;

    // Empties the three fields, reads the file when it exists into them and
    // shows them in the edits (also run by showEvent).
    void FormShow();
    // "Übernehmen": the edits into the fields, the fields into the file
    // (replacing it), then closes. A file that cannot be written is shown and
    // the dialog stays open.
    void Uebernehmen();
    void Abbrechen();

    // The file's full name in the base folder.
    static QString dateiName();
    // One object with "projekt", "firma", "techniker" in this order, no white
    // space, every character below 32 and above 127 as \uXXXX (UTF-16 units),
    // " and \ escaped; UTF-8 with a byte-order mark.
    static QByteArray schreibeJson(const ReportKopf& kopf);
    // Byte-order mark optional; a text that is no JSON object gives three
    // empty values, a missing member or one that is no text an empty value.
    static ReportKopf leseJson(const QByteArray& inhalt);

    QLineEdit* edProjekt = nullptr;
    QLineEdit* edFirma = nullptr;
    QLineEdit* edTechniker = nullptr;
    QPushButton* btnUebernehmen = nullptr;
    QPushButton* btnAbbrechen = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFrmReportSetting* FrmReportSetting;

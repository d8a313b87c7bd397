#pragma once

#include "workflow/wartung.h"

#include <QDateTime>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The detector-row editor: group, detector and text of one WartDetail row.
// It writes nothing to the database; the caller stores the edited values.
class TFmSatzBearbeiten : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit TFmSatzBearbeiten(QWidget* parent = nullptr);
    ~TFmSatzBearbeiten() override;

    // Fills the edits and shows the editor modally.
    void Zeige(const QString& sSatzDSN, const QString& sGruppe, const QString& sMelder, const QString& sMelderText);
    // Zeige, then the edited values, or nothing when the editor was cancelled
    // (the form the maintenance window's F6 registration takes).
    std::optional<TFmWartung::SatzAenderung> Bearbeite(const QString& sSatzDSN, const QString& sGruppe,
                                                       const QString& sMelder, const QString& sMelderText);

    // "Speichern": logs the change into its own file, takes the values, closes.
    void Speichern();
    // "Abbrechen".
    void Abbrechen();
    // Saves the memo into LOG as SatzLog<HHmmss>.txt when it holds lines.
    bool SchreibeBMALog();

    bool bAbbruch = true;  // false only after "Speichern"
    QString strGruppe;
    QString strMelder;
    QString strMelderText;
    QString strSatzDSN;
    QString strAltMelderText;
    QString strAltMelderNr;

    Clock clock;  // time of the log line; empty means the computer's clock

    QLineEdit* edGruppe = nullptr;
    QLineEdit* edMelder = nullptr;
    QLineEdit* edMelderText = nullptr;
    QPushButton* btnAbbrechen = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QPlainTextEdit* cxMemo1 = nullptr;  // hidden: the lines of the edit log
};

extern TFmSatzBearbeiten* FmSatzBearbeiten;

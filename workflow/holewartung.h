#pragma once

#include "workflow/wartungsstartneu.h"

#include <QDialog>
#include <QString>

#include <optional>

class QLineEdit;
class QPushButton;
class QSqlQuery;
class QTableView;
class RecordTableModel;

// The maintenance picker: takes contract and system number (and the panel's
// maker and type) over from a stored maintenance.
class TFmHoleWartung : public QDialog {
    Q_OBJECT
public:
    explicit TFmHoleWartung(QWidget* parent = nullptr);
    ~TFmHoleWartung() override;

    // Lists every stored maintenance and shows the picker modally. The kind
    // ("1" fire, "2" intrusion) is kept in sArtAnlage; it does not filter.
    void Zeige(const QString& sAnlagenArt);
    // Zeige, then the taken row, or nothing when nothing was taken (the
    // form of the start wizard's registration).
    std::optional<TFmWartungsStartNeu::GewaehlteWartung> Hole(const QString& sAnlagenArt);

    // Rows whose contract number, system number or project name begins with
    // `text` (case-insensitive for ASCII letters); an empty text does nothing.
    void Suchen(const QString& text);
    void Zuruecksetzen();
    void EintragUebernehmen();
    void Abbrechen();

    bool bAbbruch = true;
    QString sWartVertragNr;
    QString sWartAnlagenNr;
    int intWartHersteller = 0;
    int intWartAnlage = 0;
    QString sArtAnlage;

    QLineEdit* edSuchen = nullptr;
    QTableView* gridWartungen = nullptr;
    QPushButton* btnZuruecksetzen = nullptr;
    QPushButton* btnUebernehmen = nullptr;
    QPushButton* btnAbbrechen = nullptr;
    int rowCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Lists the maintenances whose keys the prepared query `keys` gives.
    void liste(QSqlQuery& keys);
    void ladeAlle();

    RecordTableModel* m_model = nullptr;
};

extern TFmHoleWartung* FmHoleWartung;

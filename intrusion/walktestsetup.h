#pragma once

#include <QString>

class QAbstractItemModel;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;
struct SchnittstellenKomponente;

// What the setup windows of the serial walk tests share: the port choice in
// its "Schnittstelle" box, the port settings in "comport.ini" and the grid of
// the cloud's points.
namespace walktest {

// A point of the cloud's list as the setup window shows it.
struct CloudMeldepunkt {
    int Bereich = 0;
    int Meldepunkt = 0;
    QString Typ;  // at most 20 characters
    QString Bezeichnung;  // at most 80 characters
    int MP_Cloud_Geprueft = 0;
};

// "COM Port", the port list, "Konfigurieren" and the settings line ("keine
// Wahl" at first) in a row of the "Schnittstelle" box.
struct Portwahl {
    QGroupBox* box = nullptr;
    QHBoxLayout* zeile = nullptr;
    QLabel* titel = nullptr;  // "COM Port"
    QComboBox* ports = nullptr;
    QPushButton* konfigurieren = nullptr;
    QLabel* anzeige = nullptr;
};
Portwahl neuePortwahl(QWidget* parent);

// The settings line: `text` in green while a port is chosen, else "nicht
// gewählt" in orange.
void zeigePortwahl(QLabel* anzeige, bool gewaehlt, const QString& text);
// "Wählen Sie bitte eine COM Port aus."
void bittePortWaehlen(QWidget* parent);
// The "Konfigurieren" dialog over `s` (with the request for a port first
// while `ports` shows none); true when it was accepted and `s` holds its values.
bool konfiguriere(QWidget* parent, const QComboBox* ports, SchnittstellenKomponente& s);
// The settings `s` into "comport.ini"; a failure is told.
void schreibePortEinstellung(QWidget* parent, const SchnittstellenKomponente& s);

// The read-only grid of the cloud's points: whole rows, the last column stretched.
QTableView* neueListe(QWidget* parent, QAbstractItemModel* model);
// A line into the JSON log.
void jsonLog(const QString& line);

}  // namespace walktest

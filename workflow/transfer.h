#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class QSqlRecord;
class QWidget;

// The maintenance whose panel file is transferred at its end.
struct WartungsZeile {
    QString DSN;
    QString AnlagenNr;
    QString VertragsNr;
    int iHersteller = -1;
    bool bFtpJN = false;  // the maintenance window found an FTP server
};
// The transfer's values of a Wartung row.
WartungsZeile wartungsZeile(const QSqlRecord& wartung, bool bFtpJN);

// The panel file by FTP: chosen, copied into the outbox "Upload" under
// <system>_<technician>_<time stamp><extension>, then the FTP window sends the
// outbox. The row is not touched.
void LadeDateiFtp(const WartungsZeile& zeile);
// The panel file for the cloud: chosen, copied into "CloudUpload", stored on
// the row (sDateiName, DateiStatus) and, with an internet connection, offered
// in the upload dialog preset with the row's system and contract number.
void LadeDateiCloud(const WartungsZeile& zeile);

namespace transfer {

// The time stamp of file names: "ddMMyyyy HHmmss", whatever the locale.
QString zeitStempel(const QDateTime& zeit);
// The choice filter for a manufacturer index; `bisher` for any other one.
QString dateiFilter(int iHersteller, const QString& bisher);
// The folder beside the program, created when missing.
QString ordner(const QString& name);

// The file choice under a caption naming the file wanted: returns the
// chosen path, empty when none was chosen.
using DateiWahl = std::function<QString(QWidget* parent, const QString& filter)>;
QString waehleDatei(QWidget* parent, const QString& filter, const QString& caption);
inline constexpr auto kPanelDateiTitel = "Datendatei der Zentrale wählen";
inline constexpr auto kDokumentTitel = "Dokument für die Cloud wählen";
// Replaces the file choice (tests); empty restores the file dialog.
void setDateiWahl(DateiWahl wahl);

}  // namespace transfer

/*
 * Shows the program's version notes in a read-only text window. The notes are a fixed list inside
 * the code; each time the window is shown, showEvent leads through FormShow to WriteHistorie,
 * which empties the text field, appends the list line by line and returns to the top. Nothing is
 * read from a file or database, and nothing is stored on closing.
 */
#include "app/historie.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

// Starts null and is not assigned here, so an instance has to be put in before it is used.
TFmHistorie* FmHistorie = nullptr;

// Builds the widgets and leaves the text field empty; the notes arrive with the first showing. The
// dialog is the parent of its widgets and deletes them with itself.
TFmHistorie::TFmHistorie(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Historie"));
    memHistorie = new QPlainTextEdit(this);
    // Blocks input by the user only. WriteHistorie can still clear and append, and the text can
    // still be selected and copied.
    memHistorie->setReadOnly(true);
    // A permanent bar keeps the width of the text area the same, whatever the length of the list.
    memHistorie->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Each note stays on one line, so the "+" or "-" at its start always marks a new entry. A note
    // wider than the window is reached by scrolling sideways.
    memHistorie->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Applies to the text field alone. The layout adds its margins and the button row, so the
    // smallest window is larger than 520 by 420.
    memHistorie->setMinimumSize(520, 420);
    btnZurueck = new QPushButton(QStringLiteral("Zurück"), this);

    auto* knoepfe = new QHBoxLayout;
    // The stretch before the button takes up the free width and keeps it at the right edge.
    knoepfe->addStretch();
    knoepfe->addWidget(btnZurueck);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memHistorie);
    layout->addLayout(knoepfe);

    // Closes the window in the same way as Escape. There is no input to keep, so a separate
    // accepting way out is not needed.
    connect(btnZurueck, &QPushButton::clicked, this, &QDialog::reject);
}

// Fills the text at each showing rather than once, so a window that is closed and opened again
// starts at the newest version and not where the reader had scrolled to.
void TFmHistorie::showEvent(QShowEvent* event)
{
    // The base class runs first, so that QDialog finishes its own work for showing before the text
    // is replaced.
    QDialog::showEvent(event);
    FormShow();
}

// Separate from showEvent, so the text can also be filled without a show event.
void TFmHistorie::FormShow() { WriteHistorie(); }

// Rebuilds the whole text. The order matters: without the clearing, a second showing would append
// the list again below the first copy, and the jump to the top has to follow the last append.
void TFmHistorie::WriteHistorie()
{
    memHistorie->clear();
    // Each list entry becomes a paragraph of its own. The entries holding a single space appear as
    // blank lines between two versions.
    for (const QString& zeile : notizen())
        memHistorie->appendPlainText(zeile);
    // The newest version is at the top.
    memHistorie->moveCursor(QTextCursor::Start);
    // Appending can leave the view further down; this scrolls it to the cursor, which now stands
    // at the first line.
    memHistorie->ensureCursorVisible();
}

// The list is displayed exactly in the order written here, without sorting or parsing, so a new
// version has to be inserted at the front. A block consists of a heading with date and version,
// its notes, and an entry with one space as separator; the last block has none. "-" marks
// something removed, "+" covers additions, changes and corrections.
const QStringList& TFmHistorie::notizen()
{
    // Built at the first call and kept until the program ends. This is what makes returning a
    // reference valid: a list without static would be destroyed on return and leave WriteHistorie
    // looping over a dead object.
    static const QStringList zeilen = {
        QStringLiteral("14.03.2024  Version 3.22"),
        QStringLiteral("+ Push an die Techniker-App wahlweise direkt an das Gerät oder über das Thema"),
        QStringLiteral("+ Firebase Simulator zum Testen der Push-Nachrichten (F5 im Wartungsfenster)"),
        QStringLiteral("+ Meldertexte mit Anführungszeichen werden in der App richtig angezeigt"),
        QStringLiteral("- Alte Push-Schnittstelle mit Serverschlüssel entfernt"),
        QStringLiteral(" "),
        QStringLiteral("22.11.2023  Version 3.21"),
        QStringLiteral("+ Meldungen werden zuerst gespeichert und danach an die Cloud gesendet"),
        QStringLiteral("+ Anzeige der noch nicht bestätigten Meldungen im Wartungsfenster"),
        QStringLiteral("+ Wartung beenden wartet auf ausstehende Meldungen"),
        QStringLiteral("+ Fehler beim Speichern einer Meldung wird im BMA-Log vermerkt"),
        QStringLiteral(" "),
        QStringLiteral("05.07.2023  Version 3.20"),
        QStringLiteral("+ Verbindung zur Techniker-App über MQTT mit verschlüsselter Verbindung"),
        QStringLiteral("+ Begehtest der Einbruchmeldeanlage mit Filter aus der App"),
        QStringLiteral("+ Statusanzeige der App im Hauptfenster"),
        QStringLiteral("- Abfrage des App-Status im Minutentakt entfernt"),
        QStringLiteral(" "),
        QStringLiteral("17.02.2023  Version 3.18"),
        QStringLiteral("+ Proxy-Einstellungen gelten sofort für alle Anfragen"),
        QStringLiteral("+ Kennwörter werden verschlüsselt gespeichert"),
        QStringLiteral("+ Anmeldung zeigt bei Verbindungsfehlern den Grund an"),
        QStringLiteral(" "),
        QStringLiteral("28.10.2022  Version 3.17"),
        QStringLiteral("+ Neuer Anzeigewandler für Brandmelderzentralen mit eigener Schnittstelle"),
        QStringLiteral("+ ESPA-Empfänger für Lichtrufanlagen"),
        QStringLiteral("+ Speicher des ESPA-Empfängers kann vor der Wartung gelöscht werden"),
        QStringLiteral("+ Serielle Schnittstelle wird nach Verbindungsabbruch neu geöffnet"),
        QStringLiteral(" "),
        QStringLiteral("09.06.2022  Version 3.15"),
        QStringLiteral("+ Prüfbericht mit Kopfdaten des Errichters"),
        QStringLiteral("+ Auswahl der Prüfart beim Start der Wartung"),
        QStringLiteral("+ Melder können in der Historie nachbearbeitet werden"),
        QStringLiteral("- Ausdruck der Rohdaten entfernt"),
        QStringLiteral(" "),
        QStringLiteral("24.01.2022  Version 3.14"),
        QStringLiteral("+ Erneutes Senden nicht bestätigter Meldungen aus der Historie"),
        QStringLiteral("+ Sicherung der Datenbank beim Programmende"),
        QStringLiteral("+ Fehler beim Umschalten der Cloud-Server behoben"),
        QStringLiteral(" "),
        QStringLiteral("13.09.2021  Version 3.12"),
        QStringLiteral("+ Mehrere Cloud-Server in der Anmeldung auswählbar"),
        QStringLiteral("+ Dateien zur Anlage können in die Cloud geladen werden"),
        QStringLiteral("+ FTP-Übertragung als Alternative zur Cloud"),
        QStringLiteral("+ Letzter Benutzer wird bei der Anmeldung vorgeschlagen"),
        QStringLiteral(" "),
        QStringLiteral("30.04.2021  Version 3.10"),
        QStringLiteral("+ Wartung kann pausiert und fortgesetzt werden"),
        QStringLiteral("+ Status der Wartung wird an die Cloud gemeldet"),
        QStringLiteral("+ Meldergruppen mit Text aus der Cloud"),
        QStringLiteral("- Lokale Anlagenliste ohne Cloud entfernt"),
        QStringLiteral(" "),
        QStringLiteral("11.12.2020  Version 3.08"),
        QStringLiteral("+ Rohdaten-Fenster mit F2 im Wartungsfenster"),
        QStringLiteral("+ Zeichensatz der Zentrale wird beim Empfang umgesetzt"),
        QStringLiteral("+ Absturz bei sehr langen Meldertexten behoben"),
        QStringLiteral(" "),
        QStringLiteral("03.08.2020  Version 3.06"),
        QStringLiteral("+ Unterstützung weiterer Brandmelderzentralen über die serielle Schnittstelle"),
        QStringLiteral("+ Abfrage der Zentrale im Takt für Zentralen ohne Drucker"),
        QStringLiteral("+ Doppelte Meldungen innerhalb einer Sekunde werden zusammengefasst"),
        QStringLiteral("- Einstellung der Wartezeit zwischen zwei Zeilen entfernt"),
        QStringLiteral(" "),
        QStringLiteral("19.03.2020  Version 3.05"),
        QStringLiteral("+ Techniker-ID wird nach der Anmeldung übernommen"),
        QStringLiteral("+ Infofenster zeigt Server und Mandant"),
        QStringLiteral("+ Cloud-Protokoll kann gespeichert werden"),
        QStringLiteral("+ Fehlertexte der Cloud in Klartext"),
        QStringLiteral(" "),
        QStringLiteral("07.11.2019  Version 3.03"),
        QStringLiteral("+ Einbruchmeldeanlagen: Begehtest mit Meldebereichen"),
        QStringLiteral("+ Prüfung von Vertrag und Anlage vor dem Start"),
        QStringLiteral("- Eingabe der Anlage ohne Vertragsnummer entfernt"),
        QStringLiteral(" "),
        QStringLiteral("25.06.2019  Version 3.01"),
        QStringLiteral("+ Anbindung an die Service-Cloud"),
        QStringLiteral("+ Meldungen werden mit Datum und Uhrzeit der Zentrale gesendet"),
        QStringLiteral("+ Log-Fenster für BMA, Cloud und JSON"),
        QStringLiteral("+ Einstellungen der Schnittstelle werden je Zentrale gespeichert"),
        QStringLiteral(" "),
        QStringLiteral("14.02.2019  Version 2.98"),
        QStringLiteral("+ Lichtrufanlagen: Prüfung der Zimmer- und Bettrufe"),
        QStringLiteral("+ Export des Prüfberichts als PDF"),
        QStringLiteral("+ Sortierung der Melder nach Gruppe und Nummer"),
        QStringLiteral("- Export als Textdatei entfernt"),
        QStringLiteral(" "),
        QStringLiteral("02.10.2018  Version 2.95"),
        QStringLiteral("+ Mandanten mit eigenen Zugangsdaten"),
        QStringLiteral("+ Prüfintervall je Melder einstellbar"),
        QStringLiteral("+ Fehler beim Lesen der Zentralenliste behoben"),
        QStringLiteral(" "),
        QStringLiteral("21.05.2018  Version 2.92"),
        QStringLiteral("+ Melder im Revisionsmodus werden gekennzeichnet"),
        QStringLiteral("+ Störungsmeldungen werden getrennt von Alarmen erfasst"),
        QStringLiteral("+ Automatische Sicherung der Wartungsdaten"),
        QStringLiteral("- Unterstützung für Windows XP entfernt"),
        QStringLiteral(" "),
        QStringLiteral("08.01.2018  Version 2.90"),
        QStringLiteral("+ Neue Datenbank für Wartungen und Melder"),
        QStringLiteral("+ Übernahme der Daten aus der alten Datenbank"),
        QStringLiteral("+ Schnellere Suche in der Historie"),
        QStringLiteral(" "),
        QStringLiteral("16.08.2017  Version 2.87"),
        QStringLiteral("+ Erfassung der Melderprüfung über den Drucker der Zentrale"),
        QStringLiteral("+ Auswahl der Zentrale beim Start der Wartung"),
        QStringLiteral("+ Protokoll der empfangenen Zeilen"),
        QStringLiteral("+ Einstellbare Baudrate und Parität der Schnittstelle"),
    };
    // Handed out as a const reference, so callers read the one shared list without copying it and
    // cannot change it.
    return zeilen;
}

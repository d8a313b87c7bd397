#pragma once

#include <QFile>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>

#include <functional>

class QSqlError;

// Owns the one connection to the local database "ORVELT.db" in the DB folder,
// creates its tables and adds the columns and indexes that newer versions need.
// Every query of the program runs on `database()`, with bound values.
// The file is kept in WAL mode with synchronous=FULL: each committed event is
// on disk before the call returns. A statement that finds the file locked by
// another connection fails after kBusyTimeoutMs.
//
// Damage: a statement that reports a damaged file (SQLITE_CORRUPT,
// SQLITE_NOTADB), the file check or a damaged WAL header marks the database
// as damaged for the rest of the run; the technician is told once (from the
// event loop), the warning goes to the log, and beschaedigt() is emitted.
class TFmSQLLib : public QObject {
    Q_OBJECT
public:
    static constexpr auto kConnectionName = "ORVELT";
    static constexpr auto kDateiName = "ORVELT.db";
    static constexpr int kBusyTimeoutMs = 2000;

    explicit TFmSQLLib(QObject* parent = nullptr);
    ~TFmSQLLib() override;

    QSqlDatabase database() const;
    bool isOpen() const;
    QString datenbankDatei() const;  // full path of the file, from FmToolsLib->strSQLPfad
    // "wal", or the rollback journal's mode ("delete", ...) when Connect could
    // not switch the file; empty while the connection is closed.
    QString journalMode() const;

    // Each throws platform::Error (naming the database file) when SQLite
    // refuses; what was created before stays created.
    void Connect();
    void Disconnect();
    void CheckTabellen();  // does nothing while the connection is closed
    void CheckFelder();  // columns first, then the indexes
    void CheckAnlagenStatus();  // ArtDerAnlage 1 (fire alarm) where it is NULL

    bool PruefeTabelle(const QString& tabelle);
    bool PruefeAufFeld(const QString& tabelle, const QString& feld);

    // The native codes of a failed statement: a damaged file, and a write
    // that may succeed later (the file locked by another connection, full, or
    // not readable for now).
    static bool istBeschaedigung(const QSqlError& error);
    static bool istVoruebergehend(const QSqlError& error);
    // Every failed statement is passed here; true when it reported damage.
    bool pruefeFehler(const QSqlError& error);
    // Marks the database as damaged (once): log line, message, signal.
    void meldeBeschaedigung(const QString& grund);
    bool istBeschaedigt() const { return !m_schaden.isEmpty(); }
    QString schaden() const { return m_schaden; }  // the first reason found
    // The message: the file, the reason and what to do.
    QString beschaedigtText(const QString& grund) const;

    // PRAGMA quick_check over the whole file; false (and damage marked) when
    // it finds any. Does nothing while the connection is closed.
    bool PruefeDatei();
    // Runs PruefeDatei once `bereit` holds, tried every kPruefIntervallMs:
    // the start-up code lets it wait until the main window is idle.
    static constexpr int kPruefIntervallMs = 250;
    void PruefeDateiSpaeter(std::function<bool()> bereit);
    // The header of the WAL file (magic, version, checksum). A missing or
    // empty file is no damage. False (and damage marked) when it is damaged.
    bool PruefeWalKopf();

    // Changes with every Connect and Disconnect: statements kept prepared
    // belong to the connection of one number.
    quint64 verbindungsNummer() const { return m_verbindungsNummer; }

    // While it lives, a locked file fails a write at once instead of after
    // kBusyTimeoutMs (the serial intake must not wait).
    class OhneWarten {
    public:
        OhneWarten();
        ~OhneWarten();
        OhneWarten(const OhneWarten&) = delete;
        OhneWarten& operator=(const OhneWarten&) = delete;

    private:
        bool m_gesetzt = false;
    };

signals:
    void beschaedigt(const QString& meldung);

private:
    QString dateiText() const;  // the file path as shown in messages
    void pruefeOffen() const;  // throws when the connection is closed
    // Runs one statement (it commits by itself); on failure throws
    // `fehler` + the driver's text.
    void fuehreAus(const QString& sql, const QString& fehler);

    void neueVerbindungsNummer();

    bool m_eigeneVerbindung = false;  // this instance added the named connection
    QString m_schaden;
    quint64 m_verbindungsNummer = 0;
    QTimer m_pruefTimer;
    QFile m_wal;
    quint64 m_walNummer = 0;
    std::function<bool()> m_pruefBereit;
};

extern TFmSQLLib* FmSQLLib;

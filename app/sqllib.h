#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// Owns the one connection to the local database "ORVELT.db" in the DB folder,
// creates its tables and adds the columns and indexes that newer versions need.
// Every query of the program runs on `database()`, with bound values.
// The file is kept in WAL mode with synchronous=FULL: each committed event is
// on disk before the call returns. A statement that finds the file locked by
// another connection fails after kBusyTimeoutMs.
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
    void CheckAnlagenStatus();

    bool PruefeTabelle(const QString& tabelle);
    bool PruefeAufFeld(const QString& tabelle, const QString& feld);

private:
    QString dateiText() const;  // the file path as shown in messages
    void pruefeOffen() const;  // throws when the connection is closed
    // Runs one statement (it commits by itself); on failure throws
    // `fehler` + the driver's text.
    void fuehreAus(const QString& sql, const QString& fehler);

    bool m_eigeneVerbindung = false;  // this instance added the named connection
};

extern TFmSQLLib* FmSQLLib;

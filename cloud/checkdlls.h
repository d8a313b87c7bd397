#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The check of the runtime libraries at the start.
//
// Where the libraries ship beside the program file, PruefePfade looks for
// them there (not in the current folder, not on the search path) and has
// the updater fetch a missing group. Where the package manager provides
// them, PruefePakete confirms that the SQLite driver and TLS support load
// and names the missing package otherwise.
class TFrmCheckDLLs : public QObject {
    Q_OBJECT
public:
    explicit TFrmCheckDLLs(QObject* parent = nullptr);

    bool fSqlite3dllIstDa = false;
    bool fSqlite3defIstDa = false;
    bool fSsleay32dllIstDa = false;
    bool fLibeay32dllIstDa = false;

    // The folder of the program file; default: the running program's.
    QString strProgrammOrdner;
    // The two groups of files (defaults: "sqlite3.dll", "sqlite3.def" and
    // "ssleay32.dll", "libeay32.dll"); the four flags follow their order.
    QStringList sqliteDateien;
    QStringList sslDateien;

    // The fetches of a missing group; default: FrmHttpsUpdate's. True when
    // the fetch succeeded (the program has then ended).
    std::function<bool()> ladeSqlite;
    std::function<bool()> ladeSsl;

    bool Check_sqlite3dll() const;
    bool Check_sqlite3def() const;
    bool Check_ssleay32dll() const;
    bool Check_libeay32dll() const;

    // Tests the files, then fetches a missing SQLite group and a missing TLS
    // group, each after its message.
    void PruefePfade();

    // The package check: empty when the SQLite driver and TLS support load,
    // else the error naming the missing Debian package(s).
    struct Laufzeit {
        std::function<bool()> sqliteTreiber;  // default: QSqlDatabase::isDriverAvailable("QSQLITE")
        std::function<bool()> tls;  // default: QSslSocket::supportsSsl()
    };
    Laufzeit laufzeit;
    QString PruefePakete() const;
    // Runs PruefePakete; when something is missing shows the error and
    // returns false: the start then ends the program.
    bool PruefeLaufzeit();

    static constexpr auto kSqlitePaket = "libqt6sql6-sqlite";
    static constexpr auto kTlsPaket = "libssl3";

private:
    bool istDa(const QString& datei) const;
    QString datei(const QStringList& gruppe, int index) const;
};

extern TFrmCheckDLLs* FrmCheckDLLs;

#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// The FTP account: the first row of Anlagen_BMA_Setting.
struct FtpKonto {
    QString ftpServer;  // host, or host:port
    QString Benutzer;
    QString Kennword;  // in clear text
};
// Reads the account; empty fields when there is none.
FtpKonto leseFtpKonto();

// An FTP client on libcurl. Every operation is one blocking transfer on the
// client's handle (the connection is kept between them); while it runs,
// libcurl's progress callback processes the GUI's events except user input,
// so the windows repaint and timers run. Binary transfers; explicit TLS (AUTH
// TLS) for log-on and data, the certificate checked against the program's
// trusted CAs (the system's and the operator's extra CA file). A server that
// refuses TLS is used without it only when the operator setting
// FTP/AllowPlain is true; each transfer of such a session writes one warning
// line. The protocol lines go to `protokoll`, never a USER or PASS line nor a
// line holding the password.
class FtpClient {
public:
    struct Eintrag {
        QString name;
        qint64 groesse = 0;
        bool verzeichnis = false;
    };

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Logs on (checked with a listing of `pfad`); false with the reason in fehler().
    bool anmelden(const FtpKonto& konto, const QString& pfad);
    void abmelden();
    bool angemeldet() const { return m_angemeldet; }
    // Logged on to a server without TLS (allowed by the operator).
    bool ohneTls() const;

    // Remote paths are absolute ("/Anlagen/A7").
    bool liste(const QString& pfad, QList<Eintrag>& eintraege);
    bool verzeichnisAnlegen(const QString& pfad);
    // Sends a local file; missing folders on the way are created.
    bool hochladen(const QString& lokal, const QString& pfad);
    // Fetches into a local file, which is written only when the transfer is complete.
    bool herunterladen(const QString& pfad, const QString& lokal);

    QString fehler() const { return m_fehler; }

    std::function<void(const QString& zeile)> protokoll;
    std::function<void(int prozent)> fortschritt;

    // Whether a protocol line may be shown (not a USER or PASS line, not the password).
    static bool zeigbar(const QString& zeile, const QString& kennwort);

private:
    void meldeOhneTls(const char* richtung, const QString& pfad) const;

    struct Impl;
    std::unique_ptr<Impl> d;
    bool m_angemeldet = false;
    QString m_fehler;
};

// The log list of the FTP windows: every line once, USER and PASS lines left
// out, at most 255 lines, the last ones visible.
void UpdateNotes(QListWidget* liste, const QString& zeile);

// "Progress": a label, a bar from 0 to 100 and "Abbruch", which has no action.
class TFormFtpprogress : public QDialog {
    Q_OBJECT
public:
    explicit TFormFtpprogress(QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnAbbruch = nullptr;
};

// "Dateien hochladen": sends every file of the outbox "Upload" beside the
// program to the account's folder "/Anlagen/<text before the first _>" and
// deletes each file it transferred. All of it runs when the window is shown.
class TFmUpload : public QDialog {
    Q_OBJECT
public:
    explicit TFmUpload(QWidget* parent = nullptr);
    ~TFmUpload() override;

    struct RecDaten {
        int ListIndex = 0;
        bool bGesendet = false;
        QString datei;  // the local file the mark belongs to
    };

    // The steps run on showing: list, log on, transfer the outbox.
    void FormShow();
    void Login();
    void Logout();
    void Disconnect();
    void UpdateLocal();
    void UpdateRemote();
    void DateienHochladen();  // "Datein hochladen"
    // Sends one named file of the local folder into its account folder.
    bool LadeDateiHoch(const QString& datei, qint64 groesse);
    void Upload();  // the selected local entry into the current remote folder

    // Text before the first "_"; empty when there is none.
    static QString HoleVerzeichnissAusDatei(const QString& datei);

    bool fertig() const { return m_fertig; }  // the run started on showing has ended

    int State = 1;  // 1 logged off, 2 logged on
    bool bOnLineStatus = false;
    QStringList LocFileSizes;
    QStringList RemFileSizes;
    qint64 CurrentFileSize = 0;
    int intAktUpDatei = 0;
    QList<RecDaten> RecDatenGesendet;  // at least 256 entries, one per local entry

    QListWidget* lst_Lokal = nullptr;
    QListWidget* lst_FTP = nullptr;
    QListWidget* lst_Log = nullptr;
    QPushButton* btnHochladen = nullptr;
    QPushButton* btnSchliessen = nullptr;
    TFormFtpprogress* FormFtpprogress = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void log(const QString& zeile) { UpdateNotes(lst_Log, zeile); }
    bool IstVerzeichnisDa(const QString& verzeichnis);
    bool sende(const QString& lokal, const QString& entfernt, const QString& label);

    FtpClient m_ftp;
    QString m_lokal;  // the local folder
    QString m_remotePfad = QStringLiteral("/Anlagen");
    bool m_fertig = false;
};

// "Dokumente FTP": the local folder "Dokumentation" and the account's "/Doku".
class TFmFtpDokumente : public QDialog {
    Q_OBJECT
public:
    explicit TFmFtpDokumente(QWidget* parent = nullptr);
    ~TFmFtpDokumente() override;

    void FormShow();
    void UpdateLocal();
    void UpdateRemote();
    void UploadDatei();  // "Upload"
    void DownloadDatei();  // "Download"
    void OeffneVerzeichnis(const QString& eintrag);  // a click on a remote folder
    void Hauptordner();  // "Hauptordner"
    void DateiOeffnen();  // "Datei öffnen"

    QString remotePfad() const { return m_remotePfad; }

    QListWidget* lst_Lokal = nullptr;
    QListWidget* lst_FTP = nullptr;
    QListWidget* lst_Log = nullptr;
    TFormFtpprogress* FormFtpprogress = nullptr;
    QStringList LocFileSizes;
    QStringList RemFileSizes;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QString gewaehlteDatei(QListWidget* liste, const QString& keineDatei, const QString& verzeichnis);
    bool mitFortschritt(const QString& titel, const std::function<bool()>& uebertragung);
    void log(const QString& zeile) { UpdateNotes(lst_Log, zeile); }

    FtpClient m_ftp;
    QString m_lokal;
    QString m_remotePfad = QStringLiteral("/Doku");
};

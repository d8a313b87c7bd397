#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;

// The information dialog: technician, versions, servers and login rights,
// the manual update check and the download of the remote-support host.
class TFmInfo : public QDialog {
    Q_OBJECT
public:
    explicit TFmInfo(QWidget* parent = nullptr);

    // The updater's side of "Auf Updates prüfen", filled by the start-up code.
    // Without `lokaleVersion` the program's own version is taken; without
    // `angeboteneVersion` nothing newer is known.
    struct Updater {
        std::function<QString()> lokaleVersion;
        std::function<QString()> angeboteneVersion;  // as the start's update check found it
        // Asks whether to update; True: go ahead.
        std::function<bool(const QString& lokal, const QString& angeboten)> frage;
        std::function<void()> starteUpdate;
    };
    Updater updater;

    // Technician id, version and the two login rights (also run by showEvent).
    void FormShow();
    // The two addresses of the login: the cloud API and the update channel.
    void SetzeAdressen(const QString& cloudServer, const QString& updateServer);
    // "Auf Updates prüfen": asks and updates when the offered version is
    // newer, else the information that the installed one is current.
    // Nothing is fetched here.
    void AufUpdatesPruefen();
    // "Teamviewer Host laden": opens the download address in the browser.
    void TeamviewerHostLaden();

    // The operator's download address of the host program; empty when it is
    // not set or is no http or https address.
    static QUrl hostDownloadAdresse();

    QLabel* lbTechnikerID = nullptr;
    QLabel* lbAppVersion = nullptr;
    QLabel* lbCloudServer = nullptr;
    QLabel* lbUpdateServer = nullptr;
    QLabel* lbAppNutzung = nullptr;
    QLabel* lbEmaNutzung = nullptr;
    QPushButton* btnUpdates = nullptr;
    QPushButton* btnTeamviewer = nullptr;
    QPushButton* btnZurueck = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

extern TFmInfo* FmInfo;

#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace platform::http {
struct Result;
}

// One cloud server of the login list.
struct RecCloudServer {
    int iComboIndex = -1;  // position in the dialog's server list; -1 when empty
    QString strBezeichnung;
    QString strApiLink;  // "https://" + API host
    QString strWebLink;  // ApiLink as stored
    QString strAdminLink;
    QString strTechID;
    QString strMandantID;
    QString strUpdateLink;  // ApiLink as stored: chooses the update channel
    int intDateiUpload = 0;  // 0 none, 1 FTP, 2 cloud
    int intMussInName = 0;
    bool bGewEintrag = false;  // the entry chosen in the dialog
};

// The login dialog: user, password and cloud server; sends the login and
// evaluates the answer on its timer.
class TFmLogin : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxVersuche = 3;  // answered attempts that are evaluated

    explicit TFmLogin(QWidget* parent = nullptr);

    // One entry per CloudServer row, in list order; as many as there are rows.
    QList<RecCloudServer> recCloudServer;
    bool bLoginOK = false;
    int iVersuche = 0;
    QTimer* Timer1 = nullptr;  // 500 ms, runs from "Login" until the answer is handled

    // Set by the start-up code: receives the user name and the chosen server's
    // web address at each login (the nurse-call MQTT values).
    std::function<void(const QString& user, const QString& webLink)> onLoginValues;
    // Set by the start-up code: hands the chosen server's update link to the
    // updater, which chooses its channel, and returns the channel's address.
    std::function<QString(const QString& updateLink)> onUpdateKanal;
    // Set by the start-up code: receives the cloud API address and the update
    // channel address at each login (the information dialog's two addresses);
    // the second is empty while no updater is registered.
    std::function<void(const QString& cloudServer, const QString& updateServer)> onAdressen;
    // The proxy dialog: shows it, then loads and applies the proxy settings.
    // The link "Proxy Einstellungen" is disabled until this is set.
    void setProxyEinstellungen(std::function<void()> action);

    // Empties the entries and the server list.
    void LeereRecord();
    // Fills entry `index` and adds the name to the server list; `sWebLink` is
    // not used. The two numbers come as text (empty = 0); a text that is no
    // number throws platform::Error naming the column.
    void FuelleRecord(int index, const QString& sBezeichnung, const QString& sApiLink, const QString& sWebLink,
                      const QString& sAdminLink, const QString& sTechID, const QString& sMandantID,
                      const QString& sDateiUpload, const QString& sMussInName);
    // Marks entry `index` as chosen and applies its file-transfer values.
    void SetzeGewEintrag(int index);

    // "LastLogin.ini" beside the program, section "Login", key "User".
    static QString LeseBenutzer();
    static void SchreibeBenutzer(const QString& sBenutzer);

    // "https://" + the API host of a stored server address.
    static QString apiLinkAus(const QString& sApiLink);

    // What showing the dialog does (also run by showEvent).
    void FormShow();
    // The "Login" and "Abbruch" buttons.
    void LoginClick();
    void AbbruchClick();
    // The answer timer's tick. An answered attempt counts; a request that got
    // no answer shows why and counts none.
    void Timer1Timer();

    // The text after "Error: " for a login request that got no answer: what
    // went wrong and what to check, naming the server by its host name.
    static QString Verbindungsfehler(const platform::http::Result& result, const QString& host);

    QLineEdit* editBenutzer() const { return m_edUser; }
    QLineEdit* editKennwort() const { return m_edPass; }
    QAction* kennwortZeigen() const { return m_revealPass; }
    QComboBox* listeServer() const { return m_cbServer; }
    QPushButton* buttonLogin() const { return m_btnLogin; }
    QPushButton* buttonAbbruch() const { return m_btnAbbruch; }
    QPushButton* labelProxy() const { return m_lbProxy; }  // "Proxy Einstellungen"

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int gewaehlterEintrag() const;  // first chosen entry, -1 when none
    void serverGewaehlt(int comboIndex);

    QLineEdit* m_edUser = nullptr;
    QLineEdit* m_edPass = nullptr;
    QAction* m_revealPass = nullptr;
    QComboBox* m_cbServer = nullptr;
    QPushButton* m_btnLogin = nullptr;
    QPushButton* m_btnAbbruch = nullptr;
    QPushButton* m_lbProxy = nullptr;
    std::function<void()> m_proxyEinstellungen;
};

extern TFmLogin* FmLogin;

// The cloud-server list and the login at program start: makes sure a server
// exists (first-start entry dialog), lists every CloudServer row and shows the
// login dialog; a login that did not succeed requests the end of the program.
// Throws platform::Error when the table cannot be read or a row holds a
// transfer value that is no number.
void CheckCLoudSetting();

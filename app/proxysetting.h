#pragma once

#include <QDialog>
#include <QNetworkProxy>
#include <QString>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The six proxy settings as the system state keeps them.
struct ProxyWerte {
    int art = 0;  // 0 no proxy, 1 the system's settings, 2 manual
    QString adresse;
    int port = 8080;
    int ssl = 3;  // how TLS connections use it: 0 always, 1 automatic, 2 never, 3 tunnel
    QString benutzer;
    QString kennwort;
};

// The proxy that requests take for these settings; nothing for a mode
// outside 0 to 2 (the proxy in use stays). Every request of the program is a
// TLS one, and Qt sends TLS through an HTTP proxy with CONNECT only:
// "always", "automatic" and "tunnel" therefore all tunnel, "never" goes
// direct. `tlsModus` is the TLS mode in use and becomes the new one: modes 0
// and 1 set "automatic", mode 2 its own, and in mode 2 a TLS mode outside 0 to
// 3 keeps the one in use. Mode 1 is QNetworkProxy::DefaultProxy, which follows
// the system's settings while QNetworkProxyFactory::setUseSystemConfiguration
// is on.
std::optional<QNetworkProxy> proxyFuer(const ProxyWerte& werte, int& tlsModus);

// The proxy dialog and the one-row table ProxySetting. The six fields live in
// TFmSystemLib; SetzeProxy applies them to the program's requests.
class TFrmProxySetting : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProxySetting(QWidget* parent = nullptr);

    void Zeige();
    // Appends the default row when the table has none.
    void CheckTabelle();
    void LeseWerteInFelder();
    // Writes the dialog into the row; throws, writing nothing, when the
    // password cannot be stored protected.
    void SchreibeWerteInFelder();
    // Loads the row into the system state's six fields; the defaults without a row.
    void SetzeWerte();
    // Applies the system state's six fields to the program's requests.
    void SetzeProxy();
    // With mode 1 in the system state's fields, switches the system's proxy
    // configuration on, so that the requests with a proxy of their own (the
    // push senders) follow it at once; the proxy of the program's requests
    // stays as SetzeProxy set it.
    static void FolgeSystemProxy();

    // The row as stored (the password revealed); the defaults without a row.
    static ProxyWerte leseZeile();
    // The system state's six fields.
    static ProxyWerte felder();
    // The proxy for one request from the system state's six fields as they
    // are now (the push senders take it for every request); nothing, that is
    // the program's proxy, without a system state or for a mode outside 0 to 2.
    static std::optional<QNetworkProxy> proxyFuerAnfrage();
    // The TLS mode the program's requests use now (0 to 3).
    static int tlsModus();

    QComboBox* cbProxyArt;  // "Proxy benutzten"
    QLineEdit* edAdresse;
    QSpinBox* edPort;
    QLineEdit* edBenutzer;
    QLineEdit* edKennwort;
    QComboBox* cbSslProxy;  // "SSL Proxy"
    QPushButton* btnAnwenden;
    QPushButton* btnAbbrechen;
};

extern TFrmProxySetting* FrmProxySetting;

/*
 * Keeps the proxy settings in a row of ProxySetting, lets the user edit them in a dialog and
 * applies them to the program's requests. Zeige makes sure the row exists and fills the fields;
 * the Anwenden button writes them back. SetzeWerte copies the row into FmSystemLib, and SetzeProxy
 * builds the proxy from those copies, so a saved change takes effect only after both have run in
 * that order. The TLS mode in use is shared state that outlives the dialog.
 */
#include "app/proxysetting.h"

#include "app/dbvalues.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/dialogs.h"
#include "platform/modal.h"
#include "platform/secrets.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

TFrmProxySetting* FrmProxySetting = nullptr;

namespace {

Q_LOGGING_CATEGORY(lcProxy, "brelinka.proxy")

constexpr int kTlsAutomatisch = 1;
constexpr int kTlsNie = 2;

// The TLS mode the program's requests use now.
int& tlsModusInGebrauch()
{
    // Starts as automatic. SetzeProxy hands this variable to proxyFuer by reference, which is how
    // the mode changes.
    static int modus = kTlsAutomatisch;
    return modus;
}

bool offen() { return FmSQLLib && FmSQLLib->isOpen(); }

// Turns a failed query into a platform::Error, which Zeige and the Anwenden handler show to the
// user. The text in was goes in front of the database's own message.
void ausfuehren(QSqlQuery& query, const QString& was)
{
    if (!db::exec(query))
        throw platform::Error(was + QStringLiteral(": ") + query.lastError().text());
}

}  // namespace

// tlsModus is both input and output. Modes 0 and 1 reset it to automatic; mode 2 takes over
// werte.ssl if it lies in 0 to 3 and otherwise keeps what was passed in. An unknown mode gives no
// proxy object and leaves tlsModus alone.
std::optional<QNetworkProxy> proxyFuer(const ProxyWerte& werte, int& tlsModus)
{
    switch (werte.art) {
    case 0: tlsModus = kTlsAutomatisch; return QNetworkProxy(QNetworkProxy::NoProxy);
    case 1: tlsModus = kTlsAutomatisch; return QNetworkProxy(QNetworkProxy::DefaultProxy);
    case 2:
        if (werte.ssl >= 0 && werte.ssl <= 3)
            tlsModus = werte.ssl;
        // Tests the resulting mode, not werte.ssl: with ssl 7 and a previous mode of 2, the
        // requests still go direct although an address is set.
        if (tlsModus == kTlsNie)
            return QNetworkProxy(QNetworkProxy::NoProxy);
        // The port is limited before the cast, because quint16 would wrap: 70000 becomes 65535
        // here instead of 4464.
        return QNetworkProxy(QNetworkProxy::HttpProxy, werte.adresse, quint16(qBound(0, werte.port, 65535)),
                             werte.benutzer, werte.kennwort);
    default: return std::nullopt;
    }
}

TFrmProxySetting::TFrmProxySetting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Proxy Einstellungen"));
    cbProxyArt = new QComboBox(this);
    // The position in the list is the stored ProxyArt and the mode tested in proxyFuer, so the
    // order must stay as it is.
    cbProxyArt->addItems({QStringLiteral("kein Proxy"), QStringLiteral("Proxy Einstellungen einlesen"),
                          QStringLiteral("Proxy Einstellungen manuell")});
    edAdresse = new QLineEdit(this);
    edAdresse->setMaxLength(80);
    edPort = new QSpinBox(this);
    edPort->setRange(0, 65535);
    edBenutzer = new QLineEdit(this);
    edBenutzer->setMaxLength(30);
    edKennwort = new QLineEdit(this);
    edKennwort->setMaxLength(30);
    edKennwort->setEchoMode(QLineEdit::Password);
    cbSslProxy = new QComboBox(this);
    // Here too the position is the stored value: Automatic is 1 and Never is 2, matching the two
    // constants at the top.
    cbSslProxy->addItems(
        {QStringLiteral("Always"), QStringLiteral("Automatic"), QStringLiteral("Never"), QStringLiteral("Tunnel")});
    btnAnwenden = new QPushButton(QStringLiteral("Anwenden"), this);
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Proxy benutzten"), cbProxyArt);
    form->addRow(QStringLiteral("Adresse"), edAdresse);
    form->addRow(QStringLiteral("Port"), edPort);
    form->addRow(QStringLiteral("Benutzer"), edBenutzer);
    form->addRow(QStringLiteral("Kennwort"), edKennwort);
    form->addRow(QStringLiteral("SSL Proxy"), cbSslProxy);
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addStretch();
    knoepfe->addWidget(btnAnwenden);
    knoepfe->addWidget(btnAbbrechen);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(knoepfe);

    // The dialog closes only after the row was written. On a platform::Error it stays open with
    // the entries intact, so the user can try again.
    connect(btnAnwenden, &QPushButton::clicked, this, [this] {
        try {
            SchreibeWerteInFelder();
            accept();
        } catch (const platform::Error& e) {
            qCWarning(lcProxy).noquote() << e.message();
            platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        }
    });
    connect(btnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmProxySetting::Zeige()
{
    // CheckTabelle comes first, as it throws when the database is closed and creates a missing
    // row. If either call fails, the message replaces the dialog.
    try {
        CheckTabelle();
        LeseWerteInFelder();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
        return;
    }
    platform::execModal(*this);
}

void TFrmProxySetting::CheckTabelle()
{
    if (!offen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
    QSqlQuery query(FmSQLLib->database());
    db::prepare(query, QStringLiteral("Select count(*) from ProxySetting"));
    ausfuehren(query, QStringLiteral("ProxySetting lesen"));
    if (query.next() && query.value(0).toInt() > 0)
        return;
    // The first row stands for no proxy, with Tunnel (3) and port 8080 as starting values for a
    // later manual setup.
    QSqlQuery insert(FmSQLLib->database());
    db::prepare(insert,
                QStringLiteral("Insert into ProxySetting (ProxyArt, Adresse, SSLProxy, Port, Benutzer, Kennwort) "
                               "values (0, '', 3, 8080, '', '')"));
    ausfuehren(insert, QStringLiteral("ProxySetting anlegen"));
}

// Reads the row with the lowest SatzID, the same one SchreibeWerteInFelder updates. It does not
// throw for a closed database, a failed query or an empty table, but returns a default-built
// ProxyWerte.
ProxyWerte TFrmProxySetting::leseZeile()
{
    ProxyWerte werte;
    if (!offen())
        return werte;
    QSqlQuery query(FmSQLLib->database());
    db::prepare(
        query,
        QStringLiteral(
            "Select ProxyArt, Adresse, SSLProxy, Port, Benutzer, Kennwort from ProxySetting order by SatzID limit 1"));
    if (!db::exec(query)) {
        qCWarning(lcProxy) << "ProxySetting cannot be read:" << query.lastError().text();
        return werte;
    }
    if (!query.next())
        return werte;
    werte.art = query.value(0).toInt();
    werte.adresse = query.value(1).toString();
    werte.ssl = query.value(2).toInt();
    werte.port = query.value(3).toInt();
    werte.benutzer = query.value(4).toString();
    werte.kennwort = platform::revealSecret(query.value(5).toString());
    return werte;
}

void TFrmProxySetting::LeseWerteInFelder()
{
    const ProxyWerte werte = leseZeile();
    // A stored mode outside 0 to 2 is shown as "kein Proxy", and an unknown SSL value as Tunnel.
    // Pressing Anwenden then stores the shown value in place of the unknown one.
    cbProxyArt->setCurrentIndex(werte.art >= 0 && werte.art <= 2 ? werte.art : 0);
    edAdresse->setText(werte.adresse);
    edPort->setValue(werte.port);
    edBenutzer->setText(werte.benutzer);
    edKennwort->setText(werte.kennwort);
    cbSslProxy->setCurrentIndex(werte.ssl >= 0 && werte.ssl <= 3 ? werte.ssl : 3);
}

void TFrmProxySetting::SchreibeWerteInFelder()
{
    // A password that cannot be protected is not stored at all, neither in
    // clear text nor as an empty value in place of the old one.
    const QString kennwort = platform::protectSecret(edKennwort->text());
    if (kennwort.isEmpty() && !edKennwort->text().isEmpty())
        throw platform::Error(QStringLiteral("Das Kennwort konnte nicht geschützt werden; die Proxy Einstellungen "
                                             "wurden nicht gespeichert."));
    // The Update changes nothing in an empty table, so the row must exist beforehand. This call
    // also throws when the database is closed, before FmSQLLib is used.
    CheckTabelle();
    QSqlQuery query(FmSQLLib->database());
    db::prepare(query,
                QStringLiteral("Update ProxySetting set ProxyArt = :art, Adresse = :adresse, SSLProxy = :ssl, "
                               "Port = :port, Benutzer = :benutzer, Kennwort = :kennwort "
                               "where SatzID = (Select min(SatzID) from ProxySetting)"));
    query.bindValue(QStringLiteral(":art"), cbProxyArt->currentIndex());
    query.bindValue(QStringLiteral(":adresse"), edAdresse->text());
    query.bindValue(QStringLiteral(":ssl"), cbSslProxy->currentIndex());
    query.bindValue(QStringLiteral(":port"), edPort->value());
    query.bindValue(QStringLiteral(":benutzer"), edBenutzer->text());
    query.bindValue(QStringLiteral(":kennwort"), kennwort);
    ausfuehren(query, QStringLiteral("ProxySetting schreiben"));
}

// Copies the values without checking them; proxyFuer deals with odd modes and ports later. Nothing
// happens while FmSystemLib is null.
void TFrmProxySetting::SetzeWerte()
{
    if (!FmSystemLib)
        return;
    const ProxyWerte werte = leseZeile();
    TFmSystemLib& s = *FmSystemLib;
    s.iArtDesProxy = werte.art;
    s.sProxyAdresse = werte.adresse;
    s.iProxyPort = werte.port;
    s.iProxySSL = werte.ssl;
    s.sProxyUser = werte.benutzer;
    s.sProxyKennwort = werte.kennwort;
}

ProxyWerte TFrmProxySetting::felder()
{
    ProxyWerte werte;
    if (!FmSystemLib)
        return werte;
    const TFmSystemLib& s = *FmSystemLib;
    werte.art = s.iArtDesProxy;
    werte.adresse = s.sProxyAdresse;
    werte.port = s.iProxyPort;
    werte.ssl = s.iProxySSL;
    werte.benutzer = s.sProxyUser;
    werte.kennwort = s.sProxyKennwort;
    return werte;
}

void TFrmProxySetting::SetzeProxy()
{
    const ProxyWerte werte = felder();
    // An unknown mode, such as 5, leaves the current proxy, the system setting and the TLS mode as
    // they were.
    const std::optional<QNetworkProxy> proxy = proxyFuer(werte, tlsModusInGebrauch());
    if (!proxy) {
        qCWarning(lcProxy) << "proxy mode" << werte.art << "unknown, the proxy stays";
        return;
    }
    // Switched on for mode 1 and explicitly off for the others, so that a change from mode 1 to 0
    // or 2 does not leave the system's settings in force.
    QNetworkProxyFactory::setUseSystemConfiguration(werte.art == 1);
    platform::http::setProxy(*proxy);
    if (proxy->type() == QNetworkProxy::HttpProxy)
        qCInfo(lcProxy).noquote() << "requests go through the proxy"
                                  << proxy->hostName() + QLatin1Char(':') + QString::number(proxy->port());
    else
        qCInfo(lcProxy) << (werte.art == 1 ? "requests follow the system's proxy settings" : "requests go direct");
}

// Acts only in mode 1 and only if the system's settings are not in use yet, so repeated calls
// neither set nor log anything again.
void TFrmProxySetting::FolgeSystemProxy()
{
    if (!FmSystemLib || FmSystemLib->iArtDesProxy != 1 || QNetworkProxyFactory::usesSystemConfiguration())
        return;
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    qCInfo(lcProxy) << "the system's proxy settings are in use for the push requests";
}

std::optional<QNetworkProxy> TFrmProxySetting::proxyFuerAnfrage()
{
    if (!FmSystemLib)
        return std::nullopt;
    // Works on a copy: proxyFuer may write to its second argument, and merely asking for the proxy
    // must not change the mode in use.
    int modus = tlsModusInGebrauch();
    return proxyFuer(felder(), modus);
}

int TFrmProxySetting::tlsModus() { return tlsModusInGebrauch(); }

/*
 * Fills the list of cloud servers from the database, runs the login dialog over it and ends the
 * program when no login succeeds. CheckCLoudSetting reads the CloudServer table into
 * recCloudServer and the combo box, and showing the dialog then resets its fields and selects the
 * first server. Choosing a server marks one entry and passes its upload settings on to the cloud
 * API and system objects. LoginClick distributes the marked entry's addresses, sends the request
 * and starts a timer, whose handler evaluates the answer and either accepts the dialog or lets the
 * user try again. bLoginOK carries the outcome back to CheckCLoudSetting.
 */
#include "cloud/login.h"

#include "app/cloudsetting.h"
#include "app/dbvalues.h"
#include "app/mainwindow.h"
#include "app/mandantlib.h"
#include "app/sqllib.h"
#include "app/systemlib.h"
#include "app/technikerlib.h"
#include "cloud/cloudapi.h"
#include "cloud/tokenlib.h"
#include "platform/basefolder.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/modal.h"
#include "platform/waits.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// CheckCLoudSetting dereferences this pointer without a null test, so the dialog must exist before
// that call.
TFmLogin* FmLogin = nullptr;

namespace {

const QString kIniFile = QStringLiteral("LastLogin.ini");
const QString kIniKey = QStringLiteral("Login/User");
const QString kMandantWort = QStringLiteral("Brelinka");
const QString kKeinServer = QStringLiteral("Error: Kein Cloud-Server gewählt. Bitte einen Server aus der Liste wählen; "
                                           "ist die Liste leer, beim nächsten Programmstart einen Cloud-Server "
                                           "eintragen.");

// The number of a transfer column given as text; empty counts as 0.
int zahlAusSpalte(const QString& text, const char* column)
{
    // Surrounding blanks are tolerated: " 2 " gives 2 and a blank text gives 0, while "2x" throws
    // an error that names the column.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    if (!ok)
        throw platform::Error(QStringLiteral("Der Wert \"%1\" in der Spalte %2 der Tabelle CloudServer ist keine Zahl.")
                                  .arg(text, QLatin1String(column)));
    return value;
}

// Covers the main Enter key (Key_Return) and the one on the keypad (Key_Enter). Only the press
// counts; the release passes as an ordinary event.
bool istEnter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Holds the wait cursor while the blocking login request runs.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
    // does it even when the request throws.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and unbalance Qt's stack.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TFmLogin::TFmLogin(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Login / Anmeldung"));
    // CustomizeWindowHint switches off the default title bar elements and only the title is added
    // back, so the window has no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_edUser = new QLineEdit(this);
    m_edPass = new QLineEdit(this);
    m_edPass->setEchoMode(QLineEdit::Password);
    m_revealPass = m_edPass->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                       QLineEdit::TrailingPosition);
    m_revealPass->setCheckable(true);
    m_revealPass->setToolTip(QStringLiteral("Kennwort anzeigen"));
    m_revealPass->setText(QStringLiteral("Kennwort anzeigen"));
    // The line edit shows the action through a small button of its own, which is reachable only as
    // an associated object of the action. The edit field is in the same list and must keep its own
    // accessible name.
    for (QObject* object : m_revealPass->associatedObjects())
        if (auto* button = qobject_cast<QWidget*>(object); button && button != m_edPass)
            button->setAccessibleName(QStringLiteral("Kennwort anzeigen"));
    connect(m_revealPass, &QAction::toggled, this,
            [this](bool shown) { m_edPass->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    m_cbServer = new QComboBox(this);
    // Filling or clearing the combo box would also emit this signal, so the methods that change
    // its items block it while they do.
    connect(m_cbServer, &QComboBox::currentIndexChanged, this, &TFmLogin::serverGewaehlt);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Benutzer"), m_edUser);
    form->addRow(QStringLiteral("Kennwort"), m_edPass);
    form->addRow(QStringLiteral("Server"), m_cbServer);

    m_btnLogin = new QPushButton(QStringLiteral("Login"), this);
    m_btnAbbruch = new QPushButton(QStringLiteral("Abbruch"), this);
    // QDialog makes push buttons auto-default, so Enter in a text field could trigger one of them.
    // Here Enter only moves the focus, as eventFilter arranges.
    for (QPushButton* button : {m_btnLogin, m_btnAbbruch}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_btnLogin, &QPushButton::clicked, this, &TFmLogin::LoginClick);
    connect(m_btnAbbruch, &QPushButton::clicked, this, &TFmLogin::AbbruchClick);

    // Looks like a link, works like a button: by mouse, Space and a screen reader.
    m_lbProxy = new QPushButton(QStringLiteral("Proxy Einstellungen"), this);
    m_lbProxy->setFlat(true);
    m_lbProxy->setAutoDefault(false);
    // A flat button shows no focus: a dotted frame does.
    m_lbProxy->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid transparent; padding: 2px 4px; }"
                                            "QPushButton:focus { border: 1px dotted palette(text); }"));
    m_lbProxy->setAccessibleName(QStringLiteral("Proxy Einstellungen"));
    QFont linkFont = m_lbProxy->font();
    linkFont.setUnderline(true);
    m_lbProxy->setFont(linkFont);
    // Stays disabled until setProxyEinstellungen supplies an action.
    m_lbProxy->setEnabled(false);
    connect(m_lbProxy, &QPushButton::clicked, this, [this] {
        if (m_proxyEinstellungen)
            m_proxyEinstellungen();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_lbProxy);
    buttons->addStretch(1);
    buttons->addWidget(m_btnLogin);
    buttons->addWidget(m_btnAbbruch);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // A control's filter sees the key before the control does, so Enter on a focused button moves
    // on as well and does not click it.
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_edUser, m_edPass, m_cbServer, m_btnLogin, m_btnAbbruch, m_lbProxy})
        control->installEventFilter(this);

    Timer1 = new QTimer(this);
    // The timer polls for the answer twice a second. It is started in LoginClick only, not when
    // the dialog opens.
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TFmLogin::Timer1Timer);
}

// An empty function is allowed: it disables the link again and restores the normal cursor.
void TFmLogin::setProxyEinstellungen(std::function<void()> action)
{
    m_proxyEinstellungen = std::move(action);
    const bool active = bool(m_proxyEinstellungen);
    m_lbProxy->setEnabled(active);
    m_lbProxy->setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool TFmLogin::eventFilter(QObject* watched, QEvent* event)
{
    // Enter moves on to the next control and goes no further.
    if (istEnter(event)) {
        focusNextChild();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFmLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The size must be final before the dialog is centred, because the position is computed from
    // it. With an available area of 1920 x 1040 at the origin and a dialog of 400 x 200, the
    // centres (959,519) and (199,99) give the position (760,420).
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

// Runs on each show event, so reopening the dialog starts with fresh attempts, an empty and hidden
// password and the first server.
void TFmLogin::FormShow()
{
    bLoginOK = false;
    iVersuche = 0;
    m_edUser->clear();
    m_edPass->clear();
    m_revealPass->setChecked(false);
    if (m_cbServer->count() > 0) {
        const QSignalBlocker blocker(m_cbServer);
        m_cbServer->setCurrentIndex(0);
    }
    // Called directly because the signal is blocked above, and would not come anyway if the index
    // was already 0. With an empty list the index is -1, which leaves no entry chosen.
    serverGewaehlt(m_cbServer->currentIndex());
    m_edUser->setText(LeseBenutzer());
    m_edUser->setFocus();
}

// ---- server list ----------------------------------------------------------

QString TFmLogin::apiLinkAus(const QString& sApiLink)
{
    // The scheme is always https, so CheckApiLink has to return the address without one.
    return QStringLiteral("https://") + TFmSystemLib::CheckApiLink(sApiLink);
}

// List and combo box are emptied together because the entries refer to combo positions. The signal
// is blocked so that no selection is evaluated halfway through.
void TFmLogin::LeereRecord()
{
    recCloudServer.clear();
    const QSignalBlocker blocker(m_cbServer);
    m_cbServer->clear();
}

void TFmLogin::FuelleRecord(int index, const QString& sBezeichnung, const QString& sApiLink,
                            const QString& /*sWebLink*/, const QString& sAdminLink, const QString& sTechID,
                            const QString& sMandantID, const QString& sDateiUpload, const QString& sMussInName)
{
    // A negative index is ignored; one past the end enlarges the list. Each index is meant to be
    // filled once after LeereRecord, since filling it again would leave its earlier combo item
    // without an entry.
    if (index < 0)
        return;
    // Both numbers are converted before anything is changed, so a bad value throws with the list
    // and the combo box still as they were.
    const int upload = zahlAusSpalte(sDateiUpload, "DateiUpload");
    const int mussInName = zahlAusSpalte(sMussInName, "MussInName");
    if (index >= recCloudServer.size())
        recCloudServer.resize(index + 1);

    RecCloudServer& entry = recCloudServer[index];
    entry = RecCloudServer{};
    // Taken before addItem, the count is the position the new item will get: 0 for the first
    // server, 1 for the second.
    entry.iComboIndex = m_cbServer->count();
    entry.strBezeichnung = sBezeichnung;
    entry.strApiLink = apiLinkAus(sApiLink);
    entry.strWebLink = sApiLink;
    entry.strAdminLink = sAdminLink;
    entry.strTechID = sTechID;
    entry.strMandantID = sMandantID;
    entry.strUpdateLink = sApiLink;
    entry.intDateiUpload = upload;
    entry.intMussInName = mussInName;

    // The first item added to an empty combo box becomes the current one, which would otherwise
    // run serverGewaehlt during filling.
    const QSignalBlocker blocker(m_cbServer);
    m_cbServer->addItem(sBezeichnung);
}

// Translates a combo position into a list index through iComboIndex. If nothing matches, -1 goes
// on to SetzeGewEintrag and clears the choice.
void TFmLogin::serverGewaehlt(int comboIndex)
{
    int entry = -1;
    for (int i = 0; i < recCloudServer.size(); ++i) {
        if (comboIndex >= 0 && recCloudServer[i].iComboIndex == comboIndex) {
            entry = i;
            break;
        }
    }
    SetzeGewEintrag(entry);
}

void TFmLogin::SetzeGewEintrag(int index)
{
    if (FmCloudAPI) {
        FmCloudAPI->bDateiUpLoad = false;
        FmCloudAPI->bFTPUpload = false;
    }
    // Rewrites every flag, so at most one entry is marked and an index outside the list marks
    // none. gewaehlterEintrag relies on this.
    for (int i = 0; i < recCloudServer.size(); ++i)
        recCloudServer[i].bGewEintrag = i == index;

    // Without a chosen server nothing is transferred.
    const bool valid = index >= 0 && index < recCloudServer.size();
    const int upload = valid ? recCloudServer[index].intDateiUpload : 0;
    const int mussInName = valid ? recCloudServer[index].intMussInName : 0;
    if (FmCloudAPI) {
        // 1 selects the FTP upload and 2 the file upload; any other number leaves both off. With
        // DateiUpload 2, bFTPUpload is false, bDateiUpLoad is true and iDatenUpload receives the 2
        // itself.
        FmCloudAPI->bFTPUpload = upload == 1;
        FmCloudAPI->bDateiUpLoad = upload == 2;
    }
    if (FmSystemLib) {
        FmSystemLib->iDatenUpload = upload;
        FmSystemLib->iMussInName = mussInName;
    }
}

int TFmLogin::gewaehlterEintrag() const
{
    for (int i = 0; i < recCloudServer.size(); ++i)
        if (recCloudServer[i].bGewEintrag)
            return i;
    return -1;
}

// ---- last user ------------------------------------------------------------

QString TFmLogin::LeseBenutzer()
{
    // A missing file or key gives an empty name, so the user field simply starts blank.
    const QSettings ini(QDir(platform::baseFolder()).filePath(kIniFile), QSettings::IniFormat);
    return ini.value(kIniKey).toString();
}

void TFmLogin::SchreibeBenutzer(const QString& sBenutzer)
{
    QSettings ini(QDir(platform::baseFolder()).filePath(kIniFile), QSettings::IniFormat);
    ini.setValue(kIniKey, sBenutzer);
    // Writes the file now instead of leaving it to the destructor or the event loop.
    ini.sync();
}

// ---- login ----------------------------------------------------------------

void TFmLogin::LoginClick()
{
    bLoginOK = false;
    const QString user = m_edUser->text();
    // The name is stored before the outcome is known, so it is offered again even after a failed
    // login. The password is not stored.
    SchreibeBenutzer(user);

    // Without a chosen server there is nobody to ask; nothing is sent.
    const int chosen = gewaehlterEintrag();
    if (chosen < 0) {
        platform::showMessage(platform::DialogKind::Fehler, kKeinServer, this);
        return;
    }
    // Works on a copy, so the values stay valid even if one of the hooks called below changes the
    // list.
    const RecCloudServer entry = recCloudServer[chosen];
    if (FmTokenLib)
        FmTokenLib->SET_APILink(entry.strApiLink);
    if (FmTechnikerLib)
        FmTechnikerLib->strTechnikerName = user;
    if (FmMain)
        FmMain->setStatusText(3, entry.strBezeichnung);
    if (FmMandantlib) {
        FmMandantlib->strMandantID = kMandantWort;
        FmMandantlib->strAPILink = entry.strApiLink;
        FmMandantlib->strWebLink = entry.strWebLink;
    }
    // Must run before onAdressen, which receives this result. Without the hook the update server
    // is empty.
    const QString updateServer = onUpdateKanal ? onUpdateKanal(entry.strUpdateLink) : QString();
    if (FmTechnikerLib)
        FmTechnikerLib->strCloudUser = user;
    if (FmSystemLib)
        FmSystemLib->strMQTT_Link = entry.strWebLink;
    if (onLoginValues)
        onLoginValues(user, entry.strWebLink);
    if (onAdressen)
        onAdressen(FmMandantlib ? FmMandantlib->strAPILink : entry.strApiLink, updateServer);
    // Without the token object no request can be sent; the dialog stays open and the timer is not
    // started.
    if (!FmTokenLib)
        return;
    FmTokenLib->Init();
    {
        // The inner block restores the cursor before the timer starts, so no message appears under
        // the wait cursor.
        const WaitCursor wait;
        FmTokenLib->Login(user, m_edPass->text());
    }
    Timer1->start();
}

void TFmLogin::Timer1Timer()
{
    // Until an answer is there a tick does nothing and the timer keeps running.
    if (!FmTokenLib || !FmTokenLib->Antwort_Da())
        return;
    // Stopped before any message is shown: an event loop running under the message would let the
    // timer fire again and evaluate the same answer twice.
    Timer1->stop();
    // A request that got no answer evaluated no password: it counts no attempt.
    if (!FmTokenLib->GET_Beantwortet()) {
        const platform::http::Result& failure = FmTokenLib->GET_Anfragefehler();
        // Without a recorded transport error the token object's own text is shown; otherwise the
        // kind of failure is turned into advice that names the host.
        const QString text = failure.kind == platform::http::ErrorKind::None
            ? FmTokenLib->GET_ErrorMsg()
            : Verbindungsfehler(failure, QUrl(FmTokenLib->GET_APILink()).host());
        platform::showMessage(platform::DialogKind::Fehler, QStringLiteral("Error: ") + text, this);
        return;
    }
    // Tested before counting, so kMaxVersuche answers are evaluated and the next one closes the
    // dialog whatever it says. With a limit of 3, that is the fourth answer.
    if (iVersuche >= kMaxVersuche) {
        platform::showMessage(platform::DialogKind::Fehler,
                              QStringLiteral("Error: Sie habe die max. Anzahl der Loginversuche überschritten"), this);
        bLoginOK = false;
        reject();
        return;
    }
    ++iVersuche;

    // An error reported in an answer has already been counted as an attempt, unlike a request
    // without an answer.
    if (FmTokenLib->ErrorJN()) {
        platform::showMessage(platform::DialogKind::Fehler, QStringLiteral("Error: ") + FmTokenLib->GET_ErrorMsg(),
                              this);
        return;
    }
    if (!FmTokenLib->GET_LoginStatus()) {
        platform::showMessage(platform::DialogKind::Informationen,
                              QStringLiteral("Login fehlgeschlagen, bitte prüfen sie ihre Angaben"), this);
        return;
    }

    // Set before accept(), because CheckCLoudSetting reads this flag and not the dialog's result.
    bLoginOK = true;
    const QString user = m_edUser->text();
    if (FmSystemLib) {
        FmSystemLib->strCloudAPI_Link = FmMandantlib ? FmMandantlib->strAPILink : QString();
        FmSystemLib->strUser = user;
        FmSystemLib->strTechnikerNr = FmCloudAPI ? FmCloudAPI->strTechnikerNr : QString();
        FmSystemLib->stTechUser = user;
    }
    accept();
}

QString TFmLogin::Verbindungsfehler(const platform::http::Result& result, const QString& host)
{
    using platform::http::ErrorKind;
    // Keeps the messages readable when the address has no host part.
    const QString server = host.isEmpty() ? QStringLiteral("(ohne Namen)") : host;
    switch (result.kind) {
    case ErrorKind::Tls: {
        if (result.sslErrors.isEmpty())
            return QStringLiteral("Die verschlüsselte Verbindung (TLS) zum Server %1 kam nicht zustande. Bitte die "
                                  "Einstellung TLS/ExtraCaFile in Brelinka.ini prüfen und ob ein Proxy oder eine "
                                  "Firewall die Verbindung verändert.")
                .arg(server);
        bool nameFalsch = false;
        bool zeitFalsch = false;
        bool unbekannt = false;
        // One connection can report several certificate errors, so they are collected first and
        // ranked afterwards: missing trust before a wrong name, and a wrong name before a wrong
        // date. HostNameMismatch with CertificateExpired gives the name message; a self-signed
        // certificate added to them gives the trust message.
        for (const QSslError::SslError error : result.sslErrors) {
            if (error == QSslError::HostNameMismatch)
                nameFalsch = true;
            else if (error == QSslError::CertificateExpired || error == QSslError::CertificateNotYetValid)
                zeitFalsch = true;
            else
                unbekannt = true;
        }
        if (unbekannt || (!nameFalsch && !zeitFalsch))
            return QStringLiteral("Dem Zertifikat des Servers %1 wird nicht vertraut. Bitte prüfen, ob die "
                                  "Zertifizierungsstelle des Servers dem System bekannt ist oder in Brelinka.ini "
                                  "unter TLS/ExtraCaFile eingetragen ist.")
                .arg(server);
        if (nameFalsch)
            return QStringLiteral("Das Zertifikat des Servers %1 ist nicht für diesen Namen ausgestellt. Bitte den "
                                  "Servernamen des gewählten Cloud-Servers prüfen.")
                .arg(server);
        return QStringLiteral("Das Zertifikat des Servers %1 ist abgelaufen oder noch nicht gültig. Bitte Datum und "
                              "Uhrzeit dieses Rechners prüfen.")
            .arg(server);
    }
    case ErrorKind::HostNotFound:
        return QStringLiteral("Der Servername %1 lässt sich nicht auflösen. Bitte den Servernamen des gewählten "
                              "Cloud-Servers und die Netzwerkverbindung prüfen.")
            .arg(server);
    case ErrorKind::Timeout:
        return QStringLiteral("Der Server %1 antwortet nicht (Zeitüberschreitung). Bitte die Netzwerkverbindung und "
                              "die Proxy-Einstellungen prüfen.")
            .arg(server);
    case ErrorKind::HttpStatus:
        return QStringLiteral("Der Server %1 hat die Anmeldung mit dem HTTP-Status %2 beantwortet. Bitte später "
                              "erneut versuchen oder den Servernamen des gewählten Cloud-Servers prüfen.")
            .arg(server)
            .arg(result.status);
    // These kinds share the general message below. Listing them instead of using a default label
    // lets the compiler warn when a new kind is not handled.
    case ErrorKind::Network:
    case ErrorKind::Refused:
    case ErrorKind::NotHttps:  // downloads only
    case ErrorKind::File:
    case ErrorKind::Incomplete:
    case ErrorKind::None: break;
    }
    return QStringLiteral("Keine Verbindung zum Server %1. Bitte die Netzwerkverbindung und die Proxy-Einstellungen "
                          "prüfen.")
        .arg(server);
}

void TFmLogin::AbbruchClick()
{
    bLoginOK = false;
    // Without this a late answer could still be evaluated after the dialog has closed.
    Timer1->stop();
    reject();
}

// ---- program start ----------------------------------------------------------

void CheckCLoudSetting()
{
    if (!FmSQLLib || !FmSQLLib->isOpen())
        throw platform::Error(QStringLiteral("Die Datenbank ist nicht geöffnet."));
    QSqlQuery query(FmSQLLib->database());
    // Used twice, because the settings dialog in between may add the first row.
    auto oeffnen = [&query] {
        if (!db::exec(query, QStringLiteral("Select * from CloudServer")))
            throw platform::Error(QStringLiteral("Die Cloud-Server konnten nicht gelesen werden: ")
                                  + query.lastError().text());
    };

    oeffnen();
    // Only the first row decides: an empty table or a blank ApiLink in that row counts as a first
    // start. The value may be read only after next() has returned true, which the order of the
    // test ensures.
    const bool ersterStart = !query.next() || db::readText(query.value(QStringLiteral("ApiLink"))).isEmpty();
    // Ends the first read before the settings dialog may write to the database.
    query.finish();
    if (ersterStart && FmCloudDetailSetting) {
        FmCloudDetailSetting->Neu();
        // After a cancel nothing is saved, and the login still opens with whatever the table
        // holds.
        if (!FmCloudDetailSetting->bAbbruch)
            FmCloudDetailSetting->NeueZeileSpeichern();
    }

    oeffnen();
    TFmLogin& login = *FmLogin;
    login.LeereRecord();
    auto text = [&query](const char* column) { return db::readText(query.value(QLatin1String(column))); };
    // The row number serves as the list index, so entries and combo items keep the order of the
    // query.
    for (int index = 0; query.next(); ++index)
        login.FuelleRecord(index, text("Bezeichnung"), text("ApiLink"), text("WebLink"), text("AdminLink"),
                           text("TechnikerID"), text("Mandant"), text("DateiUpload"), text("MussInName"));
    // next() returns false at the end of the rows and on a read error alike; only the query's last
    // error tells them apart.
    db::checkFailure(query.lastError());
    query.finish();

    // The list has to be complete by now, because showing the dialog selects the first server.
    platform::execModal(login);
    // Covers each way of closing without a login: cancelling as well as too many attempts.
    if (!login.bLoginOK)
        platform::requestProgramEnd();
}

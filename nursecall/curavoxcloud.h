#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class TFrmCuravox_Zarn_Utils;

struct TModul {
    QString ModulId;
    QString ModulArt;
    QString ModulBez;
    QString ModulZuordnung;
};

// The upload of one room of a nurse-call system, with its modules, to the
// tenant's servicing API as a signed token ("setSwr"), and the evaluation of
// the answer. No command calls it; a caller sets `endpunkt` (the API's
// folder; "api.php" is added) and runs SetModuleByZimmerID, CreateCuravoxJson
// and SendeZimmerToCloud. Every step goes to the nurse-call protocol log.
class TFrmAPI_Cloud_utils : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kBoundary = "----WebKitFormBoundary7MA4YWxkTrZu0gW";

    explicit TFrmAPI_Cloud_utils(TFrmCuravox_Zarn_Utils& zarn, QObject* parent = nullptr);

    QList<TModul> arModule;
    QUrl endpunkt;
    bool boolAntwortDa = false;
    bool boolError = false;
    QString strError;
    std::function<void(const QString&)> logZeile;
    std::function<void()> fertig;  // an answer or an error has arrived
    // The signing key; the login-token key of the settings when empty.
    std::function<QByteArray()> schluessel;
    // Seconds since 1970 of the local time taken as UTC; now when empty.
    std::function<qint64()> zeitstempel;

    void AddModul(const QString& ModulId, const QString& ModulArt, const QString& ModulBez,
                  const QString& ModulZuordnung);
    void SetModuleByZimmerID(const QString& stZimmerSernum);
    // The claims' JSON text is logged; empty (logged) without a signing key.
    QString CreateCuravoxJson(const QString& usrHash, const QString& groundNr, const QString& contractNr,
                              const QString& interfaceVersion, const QString& stationsName, const QString& zimmerId,
                              const QString& zimmerName, int opcode, int status, int stationsID, int zimmerModulArt);
    // The multipart body of the request.
    static QByteArray formular(const QString& sJwt);
    void SendeZimmerToCloud(const QString& sJwt);

    void CloudLinkCharacters(const QByteArray& text);
    void CloudLinkError(const QString& description);
    void CloudLinkStatus(int code, const QString& description);
    void WerteJWTokenAus(const QByteArray& text);
    void WerteJSONAus(const QByteArray& text);

private:
    void log(const QString& text) const;
    void angekommen();

    TFrmCuravox_Zarn_Utils& m_zarn;
};

extern TFrmAPI_Cloud_utils* FrmAPI_Cloud_utils;

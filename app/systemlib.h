#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

class QTcpSocket;

// One manufacturer of the panel catalogue.
struct TRecAnlage {
    int intAnlagenIndex = -1;  // manufacturer index, -1 = empty row
    QString strAlangenDSN;  // a new key at every start
    QString strAnlagenBez;  // name as shown
};
using TRecAnlagen = std::array<TRecAnlage, 101>;

// One panel type of a manufacturer with a serial panel.
struct TRecAnlagenTyp {
    int intAnlagenIndex = -1;  // manufacturer index, -1 = empty row
    QString strAnlagenDSN;
    QString strAnlagenBez;
    int intTypIndex = -1;
    QString strTypBez;
    int intSchriftArt = -1;
    QString strSchriftArt;
    int intSeriellTyp = -1;
    QString strSeriellTyp;
    int baudrate = 9600;
    QString strPar = QStringLiteral("n");
    QString strStopBit = QStringLiteral("1");
    std::uint8_t Datenbits = 8;
};
using TRecEsser = std::array<TRecAnlagenTyp, 21>;
using TRecDetectomat = TRecEsser;
using TRecNotifier = TRecEsser;
using TRecNSC = TRecEsser;
using TRecHekatron = TRecEsser;
using TRecMorley = TRecEsser;
using TRecZettler = TRecEsser;

struct TRecHoneywellTyp {
    int intAnlagenIndex = -1;
    QString strAnlagenDSN;
    QString strAnlagenBez;
    int intTypIndex = -1;
    QString strTypBez;
};
using TRecHoneywell = std::array<TRecHoneywellTyp, 21>;

struct TRecIfamXTyp {
    int intAnlagenIndex = -1;
    QString strAnlagenDSN;
    QString strAnlagenBez;
    int intTypIndex = -1;
    QString strTypBez;
    int intSeriellTyp = -1;
    QString strSeriellTyp;
    int baudrate = 9600;
    QString strPar = QStringLiteral("n");
    QString strStopBit = QStringLiteral("1");
    std::uint8_t Datenbits = 8;
};
using TRecIfamX = std::array<TRecIfamXTyp, 21>;

// State shared by all subsystems, the panel catalogue and the text, date and
// network helpers.
class TFmSystemLib : public QObject {
    Q_OBJECT
public:
    explicit TFmSystemLib(QObject* parent = nullptr);
    ~TFmSystemLib() override;

    // Panel catalogue and panel code.
    TRecAnlagen recAnlagen;
    TRecEsser RecEsser;
    TRecDetectomat recDetectomat;
    TRecNotifier RecNotifier;
    TRecNSC recNSC;
    TRecHekatron recHekatron;
    TRecMorley recMorley;
    int intGewBMZIndex = 0;
    bool bMelderSenden = false;
    QString strAppVersion;
    int intConnectJN = 0;
    QString sLastABMA;
    QString sLastPBMA;
    int iMussInName = 0;
    int iDatenUpload = 0;
    TRecZettler RecZettler;
    TRecHoneywell RecHoneywell;
    TRecIfamX recIfamX;

    // Proxy.
    int iArtDesProxy = 0;
    QString sProxyAdresse;
    int iProxyPort = 0;
    int iProxySSL = 0;
    QString sProxyUser;
    QString sProxyKennwort;

    // Intrusion and MQTT.
    int iEMA_Hersteller = 0;
    int iEMA_Typ = 0;
    bool bMQTTJN = false;
    QString strMQTT_Host;
    QString strMQTT_User;
    QString strMQTT_Password;
    QString strMQTT_ClientID;
    int intMQTT_Port = 0;
    QString strMQTT_Publish;
    QString strMQTT_Link;

    // Login and inspection.
    QString strUser;
    QString strCloudAPI_Link;
    QString strTechnikerNr;
    QString stTechUser;
    int itArtDerWartung = 0;
    int itEMA_1_JN = 0;
    int itEMA_2_JN = 0;
    bool bUseApp_JN = false;
    bool bClearEspaSpeicher = false;

    void RecordReset();
    void FuelleESSER();
    void FuelleDetectomat();
    void FuelleNotifier();
    void FuelleNSC();
    void FuelleHekatron();
    void FuelleMorley();
    void FuelleZettler();
    void FuelleHoneywell();
    void FuelleIfamX();
    // Resets the wizard and server fields, sets the version and creates the
    // folders Rohdaten and CloudDateien beside the program.
    void Init();
    // The broker values of the app link from the operator's settings, a client
    // id drawn once, and the topic base from the login's server link and user.
    void MQTT_Init();
    void SetzeBMZ(int intBMZIndex, int intAnlagenIndex, int intTypDrucker);
    static QString HoleKey();
    static QString HoleGuidKey();

    // Text, date and network helpers.
    static QString OEM2Ansi(const QByteArray& Value);
    static QString CheckUTF(const QString& sWert);
    static bool Gueltigkeit(const QString& Wert);
    static bool AllowedChar(const QString& Wert);
    static QString NormalizeDateString(const QString& DateStr);
    static QString NormalizeTimeString(const QString& TimeStr);
    // Connects to the internet-check host (port 80 unless the setting names
    // one) and waits, a few seconds at most, until the attempt has ended.
    void CheckInternet();
    static void Delay(int Milliseconds);
    static void SleepWithoutFreeze(qint64 msec);
    static int GetHauptVersion(const QString& sHauptVers);
    static int GetNebenVersion(const QString& sNebenVers);
    static QString GetFileName_OhneExtension(const QString& sDateiMit);
    static int GetLength(const QByteArray& sWert);
    static QString ConvertUmlauts(const QString& s);
    static bool SpecialAllowedChar(const QString& Wert);
    static QString StringToHex(const QString& s);
    static QString UTFToOEM(const QString& sWert);
    static QString CheckApiLink(const QString& sLink);
    static qint64 FileSize(const QString& aFilename);
    static QString WieHeisstDu();
    static QString StripNonConforming(const QString& S2, const QString& ValidChars);

    // Bound of the internet check's wait.
    int internetCheckTimeoutMs = 3000;

private:
    QTcpSocket* WSocket1 = nullptr;  // socket of the internet check
};

extern TFmSystemLib* FmSystemLib;

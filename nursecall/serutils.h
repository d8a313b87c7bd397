#pragma once

#include "firepanels/espa.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class SerialPort;
class TFrmCuravox_Zarn_Utils;

// The settings of com_Curavox_setting.json (offered, never applied to the port).
struct TComData {
    QString sComName;
    int iComPort = -1;
    int iBaudRate = 9600;
    int iDatenBit = 8;
    QString sParity = QStringLiteral("none");
    QString sStoppBit = QStringLiteral("1");
    bool operator==(const TComData&) const = default;
};

// The serial link to a Curavox nurse-call panel: ESPA 4.4.4 framing with the
// panel as master. The panel polls ("2" ENQ) and the link answers EOT, or
// its bid "1" ENQ "2" ENQ while a request is pending; the panel grants the
// bid with ACK, the link sends the request and the panel acknowledges it
// with ACK. The panel selects the link ("1" ENQ "2" ENQ) to deliver its
// telegrams, each acknowledged (ACK, or NAK for a wrong block check) before
// it is evaluated.
//
// Requests wait in order: a new one never replaces one still pending, and
// each waits for its own acknowledgement. A bid the panel does not grant and
// a request it does not acknowledge (or answers with NAK) within
// kAntwortTicks ticks of tiLastSend are tried again at the next poll, up to
// kMaxVersuche times, then given up with a log line. A configuration read
// that receives nothing for kLeseTicks ticks ends with a message. A lost
// port is logged, the attempt in flight is re-armed and the request state
// kept.
class TFrmCuravox_Serutils : public QObject {
    Q_OBJECT
public:
    static constexpr int kAntwortTicks = 2;
    static constexpr int kMaxVersuche = 10;
    static constexpr int kLeseTicks = 30;

    explicit TFrmCuravox_Serutils(TFrmCuravox_Zarn_Utils& zarn, QObject* parent = nullptr);
    ~TFrmCuravox_Serutils() override;

    SerialPort* nrSeriell = nullptr;  // 9600 8N1 until SetzeComPort
    QTimer tiLastSend;  // 1000 ms, enabled when the port opens

    bool bAllDatenAbrufen = false;  // a configuration read runs
    TComData recComData;
    QString sComDataDateiName = QStringLiteral("com_Curavox_setting.json");

    // The last request sent with its block check, until the panel's ACK.
    QString LastCommand;
    int intSendCount = 0;  // repeats of the request in hand

    // The request telegrams by abfrageId (1 "83", 2 "82", 3 "80", 4 "81",
    // 5 "84", 6 "85"), without the block check; the serial of 3 to 6 is
    // trimmed. Empty for another id.
    static QByteArray Anforderung(int abfrageId, const QString& serie);

    // Queues a request; it goes out at the panel's next poll once the ones
    // before it are acknowledged. A request equal to one waiting is not added twice.
    void Anfordern(int abfrageId, const QString& serie = {});
    // "Anforderung Systemkonfiguration": the station list, then the room list.
    void AnforderungSystemkonfiguration();
    int wartendeAnforderungen() const { return int(m_warteschlange.size()); }
    // A request is in hand or waiting.
    bool anforderungOffen() const { return m_stand != Stand::Frei || !m_warteschlange.empty(); }
    // The requests in hand and waiting, as "<abfrageId> <serial>".
    QStringList offeneAnforderungen() const;

    void init();  // resetSchnittstelle and SetzeComPort
    void resetSchnittstelle();
    void SetzeComPort();  // the shared serial settings
    QString GetComString() const;
    // Opens the port (throws platform::Error) and enables tiLastSend.
    void oeffnePort();
    void schliessePort();
    void nrSeriellOpen();

    void nrSeriellAfterReceive(const QByteArray& block);
    void SetEspaMaster();  // sends the bid
    void WerteMeldungAus(const QString& telegramm);
    void tiLastSendTimer();

    // com_Curavox_setting.json beside the program (a relative name is taken there).
    void CheckComData();  // reads the file when it exists, else writes recComData to it
    bool IstDateiDa(const QString& datei) const;
    bool LoadComDataFromJSON(const QString& datei);  // false when it cannot be read
    bool SaveComDataToJSON(const QString& datei) const;
    static QByteArray schreibeComData(const TComData& daten);
    static TComData leseComData(const QByteArray& inhalt);  // missing or odd members keep the defaults

    const espa::Framer& framer() const { return m_framer; }

    // Replies go here instead of nrSeriell when set.
    std::function<void(const QByteArray&)> antwortSenke;

private:
    enum class Stand { Frei, Bereit, GebotGesendet, Gesendet };
    struct Auftrag {
        int abfrageId = 0;
        QString serie;
        bool operator==(const Auftrag&) const = default;
    };

    void schreibe(const QByteArray& bytes);
    void log(const QString& zeile) const;
    bool beantwortePoll();
    void quittung(char zeichen);
    void sendeAnforderung();
    void wiederhole(const QString& grund);
    void naechster();
    void aktiviere(const Auftrag& auftrag);
    void setzeStand(Stand stand);
    QString auftragsKopf() const;  // "83" ... of the request in hand
    void leseAbbruch(const QString& grund);
    QString pfad(const QString& datei) const;

    TFrmCuravox_Zarn_Utils& m_zarn;
    espa::Framer m_framer;
    Stand m_stand = Stand::Frei;
    Auftrag m_auftrag;
    std::deque<Auftrag> m_warteschlange;
    int m_ticksOhneAntwort = 0;
    int m_lesePhase = 0;  // 1 the station list, 2 the room list
    int m_leseTicks = 0;
};

extern TFrmCuravox_Serutils* FrmCuravox_Serutils;

#pragma once

#include "firepanels/espa.h"
#include "firepanels/reportstep.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class SerialPort;
struct PortWerte;

// Receiver of the ESPA 4.4.4 paging calls of Detectomat 3500 panels (panel
// code 22) on a port of its own. Answers the panel's link control, takes the
// call text out of every data telegram, reports fire calls through the
// report step and keeps its own copies of the walk-test flags.
class TFmDectomat_3500_ESPA : public QObject {
    Q_OBJECT
public:
    explicit TFmDectomat_3500_ESPA(QObject* parent = nullptr);
    ~TFmDectomat_3500_ESPA() override;

    SerialPort* nrCOM_ESPA = nullptr;  // 9600 8N1 until SetzeComPara

    // Port values, applied by SetzeComPara.
    QString strComName;  // the port's name; empty: chosen by intComPortNr
    int intComPortNr = -1;
    int intBaudrate = 9600;
    QString strParity = QStringLiteral("n");  // "n", "e", "o", "m", "s"
    QString strStopbit = QStringLiteral("1");  // "1", "1,5", "2"
    int intDatenbit = 8;

    // Own walk-test flags.
    bool bMelderTest = false;
    bool bWartungStartJN = false;
    bool bMelderSenden = false;

    struct Keyword {
        int iIndex = 0;
        QString sWord;
        int iAktion = -1;  // 1 report, 0 ignore, -1 free
    };
    std::array<Keyword, 10> RecKeywords;  // slots 1 to 10
    int iTempMIDCounter = 0;  // message id of the call being reported

    // Applies the port values to nrCOM_ESPA; a parity or stop-bit text it
    // does not know, or data bits outside 5 to 8, leave the previous setting.
    void SetzeComPara();
    void LeereKeyword();  // every slot i {i, empty, -1}
    void SetzeKeyWords();  // "Feuer" 1, "Koppler" 0, "RevFeuer" 1, "RevFeuer" 1

    // The receive event of nrCOM_ESPA: frames, answers and evaluates.
    void nrCOM_ESPAAfterReceive(const QByteArray& block);
    // Evaluates a data telegram (SOH ... ETX) whose ACK has gone out.
    void WerteMeldungAus(const QByteArray& telegramm);
    // The call text: after the first "2" US up to the first RS after it, or
    // up to the ETX; without "2" US from the second character.
    static QString HoleRuftext(const QString& telegramm);
    // The action of the first of slots 1 to 4 whose word occurs in the text; -1 for none.
    int CheckKeyword(const QString& text) const;
    static int CheckPollen(const QByteArray& packet) { return espa::CheckPollen(packet); }

    // The fields a call text gives after its time and date.
    struct Ruf {
        QString gruppe;
        QString melder;
        QString text;
    };
    // Group, detector and text around the first "/"; false without one.
    static bool ZerlegeRuf(const QString& rest, Ruf& ruf);

    // The framer's packet buffer.
    const espa::Framer& framer() const { return m_framer; }

    // What the wizard does for panel code 22 (test and unlock): reloads the
    // keywords, sets bMelderTest and clears bMelderSenden, copies the port
    // values and reopens the port with them. `mitPausen`: 250 ms before and
    // after applying them. Throws platform::Error when the port cannot be opened.
    void starten(const PortWerte& werte, bool mitPausen);
    // Opens the port when it is closed. While no port values were given, the
    // saved serial settings apply. Throws platform::Error when it cannot be opened.
    void oeffnePort();
    void schliessePort();
    // Copies bMelderTest, bWartungStartJN and bMelderSenden of FmBMALib.
    void uebernehmeFlags();

    const ReportProfile& profil() const { return m_profil; }

    // Replies go here instead of nrCOM_ESPA when set.
    std::function<void(const QByteArray&)> antwortSenke;

private:
    void sende(char zeichen);
    void trace(const QString& zeile) const;

    espa::Framer m_framer;
    ReportProfile m_profil;
    ReportStep m_step;
    bool m_portWerteGesetzt = false;
};

extern TFmDectomat_3500_ESPA* FmDectomat_3500_ESPA;

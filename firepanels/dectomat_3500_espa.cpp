/*
 * Receives paging calls of a fire panel over its own serial port and reports the fire calls.
 * Blocks run from the port into the framer, which has replies sent through sende and passes
 * complete telegrams to WerteMeldungAus. There the call text is cut out, filtered by keyword,
 * split into group, detector and text, and handed to the report step with this object's profile.
 * That profile points at the object's own walk-test flags. The port is opened either by starten
 * with given values or by oeffnePort, which falls back on the saved settings.
 */
#include "firepanels/dectomat_3500_espa.h"

#include "app/schnittstellenlib.h"
#include "platform/codepage.h"
#include "platform/serialport.h"
#include "platform/waits.h"
#include "workflow/bmalib.h"
#include "workflow/rohdaten.h"
#include "workflow/wartungsstartneu.h"

TFmDectomat_3500_ESPA* FmDectomat_3500_ESPA = nullptr;

namespace {

const QString kFeuer = QStringLiteral("Feuer");
constexpr int kPauseMs = 250;

// Only ASCII digits are kept; QChar::isDigit would also accept digits of other scripts.
QString ziffern(const QString& text)
{
    QString result;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            result += c;
    return result;
}

void rohdaten(const QString& zeile)
{
    if (!FmRohdaten)
        return;
    // A failure while writing the raw data must not cost the report, so it ends here.
    try {
        FmRohdaten->SchreibeRohdatenTrace(zeile);
    } catch (const std::exception&) {
        // The telegram is evaluated all the same.
    }
}

}  // namespace

TFmDectomat_3500_ESPA::TFmDectomat_3500_ESPA(QObject* parent)
    : QObject(parent), nrCOM_ESPA(new SerialPort(this)),
      m_framer(espa::Framer::Handler{
          .pollKlasse = {},
          .entschieden = {},
          .senden = [this](char zeichen) { sende(zeichen); },
          .telegramm = [this](const QByteArray& telegramm) { WerteMeldungAus(telegramm); },
          .pruefzeichenFalsch =
              [this](const QByteArray& telegramm, char) {
                  // A telegram with a wrong check character is logged in both places but not
                  // evaluated, so no report can arise from damaged data.
                  const QString text = platform::fromAnsi(telegramm);
                  rohdaten(text);
                  trace(QStringLiteral("ESPA Telegramm mit falschem Prüfzeichen verworfen (NAK): ")
                        + espa::StrConvert(text));
              },
          .ueberlauf =
              [this](qsizetype verworfen) {
                  trace(QStringLiteral("ESPA Daten ohne Paketende nach %1 Zeichen verworfen").arg(verworfen));
              },
      })
{
    nrCOM_ESPA->onReceive = [this](const QByteArray& block) { nrCOM_ESPAAfterReceive(block); };

    // Filled here as well, so that a maintenance resumed without the wizard
    // reports too.
    LeereKeyword();
    SetzeKeyWords();

    m_profil.name = QStringLiteral("Detectomat 3500 ESPA");
    m_profil.testLaeuft = ReportProfile::TestLaeuft::Testflag;
    m_profil.reihenfolge = ReportProfile::Reihenfolge::UhrZuerst;
    m_profil.gueltigkeit = ReportProfile::Gueltigkeit::GruppeOderMelder;
    m_profil.fehlerText = QStringLiteral(
        "Der Test war nicht erfolgreich, Gruppe oder Melder Nr., Format falsch, Melder ");
    m_profil.fehlerImmer = false;
    m_profil.fallback = false;
    m_profil.kurzeZeitErgaenzen = false;
    m_profil.zeitVorSendenErgaenzen = false;
    m_profil.setztTestMelderDa = true;
    m_profil.traceMitEreignis = false;
    m_profil.traceMitRechnerzeit = true;
    // The profile holds the addresses of the flags, not their values. A change by starten or
    // uebernehmeFlags is therefore visible through it at once, and the profile must not outlive
    // this object.
    m_profil.eigenerMelderTest = &bMelderTest;
    m_profil.eigenerWartungStart = &bWartungStartJN;
    m_profil.eigenesMelderSenden = &bMelderSenden;
}

TFmDectomat_3500_ESPA::~TFmDectomat_3500_ESPA()
{
    // Another instance may be the registered one, in which case the global pointer must stay.
    if (FmDectomat_3500_ESPA == this)
        FmDectomat_3500_ESPA = nullptr;
}

void TFmDectomat_3500_ESPA::SetzeComPara()
{
#ifdef Q_OS_WIN
    nrCOM_ESPA->portName = SerialPort::nameForNumber(intComPortNr);
#else
    // The name wins outside Windows; the number is used only when the name is empty.
    nrCOM_ESPA->portName = strComName.isEmpty() ? SerialPort::nameForNumber(intComPortNr) : strComName;
#endif
    nrCOM_ESPA->baudRate = intBaudrate;

    if (const auto parity = SerialPort::parityForLetter(strParity))
        nrCOM_ESPA->parity = *parity;
    if (const auto stopBits = SerialPort::stopBitsForText(strStopbit))
        nrCOM_ESPA->stopBits = *stopBits;
    if (const auto dataBits = SerialPort::dataBitsFor(intDatenbit))
        nrCOM_ESPA->dataBits = *dataBits;
}

void TFmDectomat_3500_ESPA::LeereKeyword()
{
    // iIndex is 1-based while the array is 0-based: RecKeywords[0] is slot 1.
    for (int i = 0; i < int(RecKeywords.size()); ++i)
        RecKeywords[i] = Keyword{i + 1, QString(), -1};
}

void TFmDectomat_3500_ESPA::SetzeKeyWords()
{
    RecKeywords[0].sWord = QStringLiteral("Feuer");
    RecKeywords[0].iAktion = 1;
    RecKeywords[1].sWord = QStringLiteral("Koppler");
    RecKeywords[1].iAktion = 0;
    RecKeywords[2].sWord = QStringLiteral("RevFeuer");
    RecKeywords[2].iAktion = 1;
    RecKeywords[3].sWord = QStringLiteral("RevFeuer");
    RecKeywords[3].iAktion = 1;
}

int TFmDectomat_3500_ESPA::CheckKeyword(const QString& text) const
{
    if (text.isEmpty())
        return -1;
    // The first match wins, so the slot order matters: a text with both "Feuer" and "Koppler"
    // gives 1 from the first slot. "RevFeuer" already matches there too, since it contains
    // "Feuer".
    for (int i = 0; i < 4; ++i) {
        const Keyword& k = RecKeywords[i];
        if (!k.sWord.isEmpty() && text.contains(k.sWord, Qt::CaseSensitive))
            return k.iAktion;
    }
    return -1;
}

void TFmDectomat_3500_ESPA::nrCOM_ESPAAfterReceive(const QByteArray& block) { m_framer.feed(block); }

QString TFmDectomat_3500_ESPA::HoleRuftext(const QString& telegramm)
{
    const qsizetype feld = telegramm.indexOf(QStringLiteral("2") + QChar(espa::US));
    // The +2 skips the "2" and the US. Without that field the text starts at index 1, behind the
    // character that opens the telegram.
    const qsizetype von = feld >= 0 ? feld + 2 : 1;
    qsizetype bis = telegramm.indexOf(QChar(espa::RS), von);
    if (bis < 0)
        bis = telegramm.indexOf(QChar(espa::ETX), von);
    // The last resort is the end of the telegram, so a text with neither RS nor ETX is taken
    // whole.
    if (bis < 0)
        bis = telegramm.size();
    return telegramm.mid(von, bis - von);
}

bool TFmDectomat_3500_ESPA::ZerlegeRuf(const QString& rest, Ruf& ruf)
{
    const qsizetype strich = rest.indexOf(u'/');
    if (strich < 0)
        return false;
    const QString nach = rest.mid(strich + 1);
    const qsizetype blank = nach.indexOf(u' ');
    // The detector field ends at the first blank, so digits in the text behind it do not get into
    // the detector number.
    const QString melderFeld = blank < 0 ? nach : nach.left(blank);
    qsizetype letzteZiffer = -1;
    for (qsizetype i = 0; i < melderFeld.size(); ++i)
        if (melderFeld[i] >= u'0' && melderFeld[i] <= u'9')
            letzteZiffer = i;
    // Worked example: " Feuer 12/03a Flur" gives group "12". The detector field is "03a", its last
    // digit is at index 1, so the detector is "03" and the text "a Flur". All digits before the
    // slash are joined, whatever stands between them.
    ruf.gruppe = ziffern(rest.left(strich));
    ruf.melder = ziffern(melderFeld);
    // Without a digit in the detector field letzteZiffer stays -1, and the text is everything
    // behind the slash.
    ruf.text = nach.mid(letzteZiffer + 1);
    return true;
}

void TFmDectomat_3500_ESPA::WerteMeldungAus(const QByteArray& telegramm)
{
    // Taken first, so the time of arrival does not include the time spent on logging and parsing.
    const QDateTime eingang = ReportStep::now();
    // The computer's ANSI code page; no OEM conversion.
    const QString p = platform::fromAnsi(telegramm);
    // Written before any check, so that telegrams dropped below still appear in the raw data.
    rohdaten(p);
    if (!p.contains(QChar(espa::SOH)) || !p.contains(QChar(espa::ETX)))
        return;

    const QString ruftext = HoleRuftext(p);
    // Fixed columns: "14:25:10 05.03.2024 Feuer 12/3 Flur" gives the time "14:25:10", the date "
    // 05.03.2024" with its leading blank, and the rest from index 19 on, " Feuer 12/3 Flur".
    const QString uhrzeit = ruftext.left(8);
    const QString datum = ruftext.mid(8, 11);
    const QString rest = ruftext.mid(19);
    // Calls with action 0, such as "Koppler", and calls without a keyword end here, before
    // anything is written to the trace.
    if (CheckKeyword(rest) != 1)
        return;
    Ruf ruf;
    if (!ZerlegeRuf(rest, ruf))
        return;

    trace(QStringLiteral("-> ") + eingang.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    trace(QStringLiteral("-> ") + espa::StrConvert(p));
    trace(QStringLiteral("-> ") + ruf.gruppe);
    trace(QStringLiteral("-> ") + ruf.melder);

    DetectorReport report;
    report.datum = datum;
    report.uhrzeit = uhrzeit;
    // The event is the fixed word, so a "RevFeuer" call is reported as "Feuer" as well.
    report.ereignis = kFeuer;
    report.melder = ruf.melder;
    report.gruppe = ruf.gruppe;
    report.text = ruf.text;
    report.eingang = eingang;
    m_step.run(report, m_profil);
    // Copied after the step has run, so it holds the id the report carries at that point.
    iTempMIDCounter = report.id;
}

void TFmDectomat_3500_ESPA::starten(const PortWerte& werte, bool mitPausen)
{
    LeereKeyword();
    SetzeKeyWords();
    // The flags are set before the port is closed, because schliessePort still evaluates pending
    // data and does so under these values.
    bMelderTest = true;
    bMelderSenden = false;
    strComName = werte.name;
    intComPortNr = werte.nummer;
    intBaudrate = werte.baudrate;
    strParity = werte.parity;
    strStopbit = werte.stopBit;
    intDatenbit = werte.datenBits;
    // Set before opening: even if open throws, a later oeffnePort uses these values and not the
    // saved settings.
    m_portWerteGesetzt = true;
    schliessePort();
    if (mitPausen)
        platform::Delay(kPauseMs);
    // Only fills the fields of the port object, which is why the port is closed before and opened
    // again after it.
    SetzeComPara();
    if (mitPausen)
        platform::Delay(kPauseMs);
    nrCOM_ESPA->open();
}

void TFmDectomat_3500_ESPA::oeffnePort()
{
    // A port that is already open is left alone, including its current settings.
    if (nrCOM_ESPA->isOpen())
        return;
    // The saved settings are copied on each opening until starten has supplied values. With
    // neither source, the defaults from the class apply.
    if (!m_portWerteGesetzt && FmSchnittstellenLib) {
        strComName = FmSchnittstellenLib->strCom_ComName;
        intComPortNr = FmSchnittstellenLib->intCom_PortNr;
        intBaudrate = FmSchnittstellenLib->intCom_Baudrate;
        strParity = FmSchnittstellenLib->strCom_Parity;
        strStopbit = FmSchnittstellenLib->strCom_StopBit;
        intDatenbit = FmSchnittstellenLib->intCom_DatenBits;
    }
    SetzeComPara();
    nrCOM_ESPA->open();
}

void TFmDectomat_3500_ESPA::schliessePort()
{
    // What has arrived up to now is still answered and evaluated under the
    // flags that hold now. What closing leaves could not be answered any
    // more: the panel repeats it.
    nrCOM_ESPA->deliverPending();
    nrCOM_ESPA->close();
    nrCOM_ESPA->discardPending();
}

void TFmDectomat_3500_ESPA::uebernehmeFlags()
{
    // Without the maintenance object the flags keep their last values.
    if (!FmBMALib)
        return;
    bMelderTest = FmBMALib->bMelderTest;
    bWartungStartJN = FmBMALib->bWartungStartJN;
    bMelderSenden = FmBMALib->bMelderSenden;
}

void TFmDectomat_3500_ESPA::sende(char zeichen)
{
    // One reply is one byte. When antwortSenke is set, nothing is written to the port.
    const QByteArray antwort(1, zeichen);
    if (antwortSenke)
        antwortSenke(antwort);
    else
        nrCOM_ESPA->write(antwort);
}

void TFmDectomat_3500_ESPA::trace(const QString& zeile) const
{
    if (FmBMALib)
        FmBMALib->SchreibeBMATrace(zeile);
}

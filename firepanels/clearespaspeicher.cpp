/*
 * Dialog that drains the ESPA memory of a panel over its own serial port. Received blocks go from
 * the port to the framer, whose handlers send the one-character replies and write a line to the
 * memo for what arrived. Telegrams end in the memo and are not evaluated further. Zeige applies
 * the saved settings first, the start button opens the port, and every way of finishing the dialog
 * passes through done, which closes it.
 */
#include "firepanels/clearespaspeicher.h"

#include "app/schnittstellenlib.h"
#include "platform/codepage.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/modal.h"
#include "platform/serialport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFrmClearESPASpeicher* FrmClearESPASpeicher = nullptr;

namespace {

// The memo keeps a long emptying readable without growing without limit.
constexpr int kMemoZeilen = 10000;

QString pollZeile(int klasse)
{
    switch (klasse) {
    case 1: return QStringLiteral("1 EMQ empfangen");
    case 2: return QStringLiteral("1 EMQ 2 ENQ empfangen");
    case 3: return QStringLiteral("2 EMQ empfangen");
    default: return {};
    }
}

}  // namespace

// The framer's handlers write to cxMemo1, which is created only in the body below, so nothing may
// be fed to the framer before the constructor has finished.
TFrmClearESPASpeicher::TFrmClearESPASpeicher(QWidget* parent)
    : QDialog(parent), nrClearEspa(new SerialPort(this)),
      m_framer(espa::Framer::Handler{
          .pollKlasse =
              [this](int klasse) {
                  // pollZeile gives an empty text for classes other than 1 to 3, and those leave
                  // no line in the memo.
                  const QString zeile = pollZeile(klasse);
                  if (!zeile.isEmpty())
                      memo(zeile);
              },
          .entschieden =
              [this](const espa::Antwort& antwort) {
                  // Class 3 counts as received data only when the reply is ACK; other decisions
                  // write nothing here.
                  if (antwort.klasse == 3 && antwort.zeichen == espa::ACK)
                      memo(QStringLiteral("Daten empfangen"));
              },
          .senden = [this](char zeichen) { sende(zeichen); },
          .telegramm = [this](const QByteArray& telegramm) { WerteMeldungAus(telegramm); },
          .pruefzeichenFalsch = [this](const QByteArray&,
                                       char) { memo(QStringLiteral("Daten mit falschem Prüfzeichen, NAK gesendet")); },
          .ueberlauf =
              [this](qsizetype verworfen) {
                  memo(QStringLiteral("Daten ohne Paketende nach %1 Zeichen verworfen").arg(verworfen));
              },
      })
{
    setWindowTitle(QStringLiteral("Detectomat ESPA Speicher leeren"));
    nrClearEspa->onReceive = [this](const QByteArray& block) { nrClearEspaAfterReceive(block); };

    lbHinweis = new QLabel(hinweisText(), this);
    lbHinweis->setTextFormat(Qt::PlainText);
    lbHinweis->setWordWrap(true);

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setReadOnly(true);
    // At the limit Qt drops lines from the top, so the newest ones stay visible.
    cxMemo1->setMaximumBlockCount(kMemoZeilen);

    btnVorgangStarten = new QPushButton(QStringLiteral("Vorgang starten"), this);
    btnVorgangBeenden = new QPushButton(QStringLiteral("Vorgang beenden"), this);
    // In a QDialog, push buttons are auto-default, so Enter could start or end the process
    // unintentionally.
    btnVorgangStarten->setAutoDefault(false);
    btnVorgangBeenden->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnVorgangStarten);
    buttons->addStretch(1);
    buttons->addWidget(btnVorgangBeenden);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbHinweis);
    layout->addWidget(cxMemo1, 1);
    layout->addLayout(buttons);
    resize(520, 420);

    connect(btnVorgangStarten, &QPushButton::clicked, this, &TFrmClearESPASpeicher::VorgangStartenClick);
    connect(btnVorgangBeenden, &QPushButton::clicked, this, &TFrmClearESPASpeicher::VorgangBeendenClick);
}

TFrmClearESPASpeicher::~TFrmClearESPASpeicher()
{
    // Clears the global pointer only if it refers to this instance, so destroying a second dialog
    // leaves the registered one reachable.
    if (FrmClearESPASpeicher == this)
        FrmClearESPASpeicher = nullptr;
}

QString TFrmClearESPASpeicher::hinweisText()
{
    return QStringLiteral("Achtung, es wird nur der ESPA Speicher geleert und keine Daten weitergeleitet...");
}

int TFrmClearESPASpeicher::Zeige()
{
    // The settings are read on each showing, so changes saved since the last one apply before the
    // port is opened.
    SetzeComPort();
    cxMemo1->clear();
    return platform::execModal(*this);
}

void TFrmClearESPASpeicher::SetzeComPort()
{
    // Without the settings object the port keeps the values it has.
    const TFmSchnittstellenLib* settings = FmSchnittstellenLib;
    if (!settings)
        return;
#ifdef Q_OS_WIN
    nrClearEspa->portName = SerialPort::nameForNumber(settings->intCom_PortNr);
#else
    // Outside Windows a saved device name takes precedence, and the port number serves only when
    // the name is empty.
    nrClearEspa->portName = settings->strCom_ComName.isEmpty() ? SerialPort::nameForNumber(settings->intCom_PortNr)
                                                               : settings->strCom_ComName;
#endif
    nrClearEspa->baudRate = settings->intCom_Baudrate;

    if (const auto parity = SerialPort::parityForLetter(settings->strCom_Parity))
        nrClearEspa->parity = *parity;

    const QString& stopBits = settings->strCom_StopBit;
    if (stopBits == u"1")
        nrClearEspa->stopBits = QSerialPort::OneStop;
    else if (stopBits == u"2")
        nrClearEspa->stopBits = QSerialPort::TwoStop;

    if (const auto dataBits = SerialPort::dataBitsFor(settings->intCom_DatenBits))
        nrClearEspa->dataBits = *dataBits;
}

void TFrmClearESPASpeicher::VorgangStartenClick()
{
    // A second click while the port is open does nothing, so a running emptying is not disturbed.
    if (nrClearEspa->isOpen())
        return;
    // A failed open is only reported; the dialog stays, and the user can try again.
    try {
        nrClearEspa->open();
    } catch (const platform::Error& e) {
        platform::showMessage(platform::DialogKind::Fehler, e.message(), this);
    }
}

void TFrmClearESPASpeicher::VorgangBeendenClick()
{
    if (nrClearEspa->isOpen())
        nrClearEspa->close();
    // reject leads to done, which finds the port already closed and skips it.
    reject();
}

void TFrmClearESPASpeicher::done(int result)
{
    // Esc and the end button both arrive here through reject, so the port does not stay occupied
    // after the dialog has gone.
    if (nrClearEspa->isOpen())
        nrClearEspa->close();
    QDialog::done(result);
}

// Blocks are passed on as the port delivers them; the framer keeps an unfinished packet until the
// rest comes and then calls the handlers set in the constructor.
void TFrmClearESPASpeicher::nrClearEspaAfterReceive(const QByteArray& block) { m_framer.feed(block); }

void TFrmClearESPASpeicher::WerteMeldungAus(const QByteArray& telegramm) { memo(platform::fromAnsi(telegramm)); }

void TFrmClearESPASpeicher::memo(const QString& zeile) { cxMemo1->appendPlainText(zeile); }

void TFrmClearESPASpeicher::sende(char zeichen)
{
    // The framer decides on single characters, so a reply is one byte, sent to antwortSenke if
    // that is set and otherwise to the port.
    const QByteArray antwort(1, zeichen);
    if (antwortSenke)
        antwortSenke(antwort);
    else
        nrClearEspa->write(antwort);
}

#pragma once

#include "firepanels/espa.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class SerialPort;

// Empties the ESPA memory of a Detectomat 3500 panel: answers everything the
// panel sends as the ESPA receiver does, but only shows what arrives and
// passes nothing on. Its packet buffer is its own and lasts from one showing
// to the next.
class TFrmClearESPASpeicher : public QDialog {
    Q_OBJECT
public:
    explicit TFrmClearESPASpeicher(QWidget* parent = nullptr);
    ~TFrmClearESPASpeicher() override;

    SerialPort* nrClearEspa = nullptr;  // 9600 8N1 until SetzeComPort
    QPlainTextEdit* cxMemo1 = nullptr;  // what arrived
    QLabel* lbHinweis = nullptr;
    QPushButton* btnVorgangStarten = nullptr;  // "Vorgang starten"
    QPushButton* btnVorgangBeenden = nullptr;  // "Vorgang beenden"

    // Applies the saved serial settings, empties the memo and shows the dialog modally.
    int Zeige();
    // Applies the saved serial settings of FmSchnittstellenLib; stop bits
    // other than "1" and "2", an unknown parity or data bits outside 5 to 8
    // leave the previous setting.
    void SetzeComPort();
    void VorgangStartenClick();  // opens the port when it is closed
    void VorgangBeendenClick();  // closes the port and the dialog

    void nrClearEspaAfterReceive(const QByteArray& block);
    // A data telegram whose ACK has gone out: appended to the memo as text.
    void WerteMeldungAus(const QByteArray& telegramm);

    const espa::Framer& framer() const { return m_framer; }
    // Replies go here instead of nrClearEspa when set.
    std::function<void(const QByteArray&)> antwortSenke;

    static QString hinweisText();

    // Closing the dialog closes the port when it is open.
    void done(int result) override;

private:
    void memo(const QString& zeile);
    void sende(char zeichen);

    espa::Framer m_framer;
};

extern TFrmClearESPASpeicher* FrmClearESPASpeicher;

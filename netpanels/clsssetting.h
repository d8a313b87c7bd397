#pragma once

#include <QDialog>
#include <QSqlQuery>
#include <QString>

class QLineEdit;
class QPushButton;

// The CLSS gateway settings: the single row of CLSSSeting (host and channel
// as the technician entered them) and the two gateway addresses built from
// the host. The default host and the gateway's access token are operator
// settings in Brelinka.ini.
class TFrmCLSS_Setting : public QDialog {
    Q_OBJECT
public:
    static constexpr auto kDefaultHostKey = "CLSS/DefaultHost";  // host of the created row and of an empty ApiLink
    static constexpr auto kTokenKey = "CLSS/Token";  // bearer token of the gateway (secret)

    explicit TFrmCLSS_Setting(QWidget* parent = nullptr);

    // The gateway host of the address builders.
    QString strCLSS_API;
    // The channel text of the row.
    QString strCLSS_Channel;

    // Reads the row, creating it when the table is empty, and sets
    // strCLSS_API (ApiLink, or the default host when it is empty) and
    // strCLSS_Channel. A database failure throws platform::Error; the host
    // is then the default host.
    void CheckEintrag();
    // "https://" + host + "/api/clss/anlage/"; the argument is not used.
    QString GetApiKey(int = 0) const;
    // "wss://" + host + "/wsevent"; the argument is not used.
    QString GetChannelKey(int = 0) const;
    // Whether there is a host to build addresses from.
    bool HatApiLink() const;

    static QString defaultHost();
    // The access token, decrypted; never to be logged or shown.
    static QString token();

    // On show: CheckEintrag, then the edits show host and channel (an error is shown).
    void FormShow();
    // "Anwenden": stores both edits trimmed and closes; a database error is
    // shown and the dialog stays.
    void Anwenden();
    // "Abbrechen": closes without storing.
    void Abbrechen();

    QLineEdit* cxTextEdit2 = nullptr;  // "API Link"
    QLineEdit* cxTextEdit1 = nullptr;  // "Channel"
    QPushButton* cxButton2 = nullptr;  // "Anwenden"
    QPushButton* cxButton1 = nullptr;  // "Abbrechen"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LegeDatenSatzAn();
    QSqlQuery ersteZeile();
};

extern TFrmCLSS_Setting* FrmCLSS_Setting;

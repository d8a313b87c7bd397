#pragma once

#include <QObject>
#include <QString>

// Tenant values of the cloud server chosen at login. A plain holder: the login
// writes the first three fields, the others stay empty for the whole run.
class TFmMandantlib : public QObject {
    Q_OBJECT
public:
    explicit TFmMandantlib(QObject* parent = nullptr);

    QString strAPILink;  // API base address of the chosen server
    QString strWebLink;  // the server's address as entered (lower case, no scheme)
    QString strMandantID;  // tenant id sent with every servicing-API message
    QString strFirmaName;  // stored in Wartung.MandantName
    QString strSatzDSN;  // stored in Wartung.MandantDSN
};

extern TFmMandantlib* FmMandantlib;

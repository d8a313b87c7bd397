#pragma once

#include <QObject>
#include <QString>

// Technician values of this login and the single row of table Techniker.
class TFmTechnikerLib : public QObject {
    Q_OBJECT
public:
    explicit TFmTechnikerLib(QObject* parent = nullptr);

    QString strTechnikerNr;  // technician number from the login answer
    QString strTechnikerName;  // user name typed at login
    QString strCloudUser;  // the same user name, for push topics
    int intTechnikPushJN = 0;  // 1 when the login grants pushes to the app
    int intFirebaseMessageArt = 0;  // push route: 1 direct to the device, else by topic
    int intTechnikerNr = 0;  // technician id handed to the push sender
    bool bBetaJN = false;

    // Makes sure the Techniker row exists and carries a push route: an
    // existing row keeps its values except that a route of 0 becomes 1; a
    // missing row is created for this login. Sets intFirebaseMessageArt.
    // Throws platform::Error when the database refuses.
    void CheckTechnikerDaten();
};

extern TFmTechnikerLib* FmTechnikerLib;

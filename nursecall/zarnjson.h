#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <functional>

class TFrmCuravox_Zarn_Utils;
class TFrmCuravox_Zarn_Data;

// The messages of the nurse-call maintenance to the technician's app and the
// evaluation of the app's commands. Every message is one compact JSON object
// whose first keys are "messageid" and "messageart"; characters below 32 and
// above 127 are written as \u escapes, '"', '\' and '/' with a backslash.
// Commands are outside input: they run one after another (through the data
// module's job queue), and one that cannot be read is logged and changes nothing.
class TFrmCuravo_Zarn_JSONUtils : public QObject {
    Q_OBJECT
public:
    TFrmCuravo_Zarn_JSONUtils(TFrmCuravox_Zarn_Utils& zarn, TFrmCuravox_Zarn_Data& data, QObject* parent = nullptr);

    static constexpr int TasterIDs[5] = {7, 14, 12, 20, 15};

    // The text of a message as the app receives it.
    static QString schreibe(const nlohmann::ordered_json& objekt);

    // The room list from the records of the configuration read, with the
    // check and test-mode states the tables hold.
    QString CreateZimmerListeToAppJSON(int MessageID, int MessageArt) const;
    static QString CreateSetZimmerJSON(int AMessageID, int AMessageArt, const QString& AZimmerID, bool AAktiviert);
    static QString CreateModulGeprueftJSON(int AMessageID, int AMessageArt, const QString& AZimmerID,
                                           const QString& AModulID, const QString& aTTS, const QString& aDate,
                                           const QString& aTime);
    static QString CreateSetzeZimmerGeprueft(int MessageID, const QString& ZimmerID, const QString& aTTS,
                                             const QString& aDate, const QString& aTime);
    static QString CreateTasterGeprueftJSON(int AMessageID, int AMessageArt, const QString& AModulID,
                                            const QString& ATasterID, const QString& aTTS, const QString& aDate,
                                            const QString& aTime);

    // Queues one command; it runs when the jobs before it have ended.
    void Auswertung_JsonString_VonApp(const QString& sJsonString);
    // Evaluates one command now.
    void werteAus(const QString& sJsonString);

    // Lines for the nurse-call protocol log ("Fehler beim Parsen: ...").
    std::function<void(const QString&)> logZeile;

private:
    void log(const QString& text) const;
    void SetzeZimmerStatus(const nlohmann::json& setzimmer);
    void SetzeSichtPruefung(const nlohmann::json& sicht);
    void sendeZimmerListe();

    TFrmCuravox_Zarn_Utils& m_zarn;
    TFrmCuravox_Zarn_Data& m_data;
};

extern TFrmCuravo_Zarn_JSONUtils* FrmCuravo_Zarn_JSONUtils;

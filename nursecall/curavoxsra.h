// The nurse-call maintenance on top of the link (CuravoxModule): the data
// tables, the app messages and their MQTT link, the read and maintenance
// windows and the cloud upload, wired into the link's registrations. One
// instance while the program runs; the tests and the benchmark make their own.
#pragma once

#include <memory>

class CuravoxModule;
class TFrmCuravox_Zarn_Data;
class TFrmCuravo_Zarn_JSONUtils;
class TFrmCuravo_Zarn_MQTTUtils;
class TFrmCuravox_LeseDatenAusSRA;
class TFrmCuravox_Wartung;
class TFrmAPI_Cloud_utils;
class QString;

class CuravoxSra {
public:
    // `fenster` false: no windows (the benchmark and the table tests).
    explicit CuravoxSra(CuravoxModule& link, bool fenster = true);
    ~CuravoxSra();
    CuravoxSra(const CuravoxSra&) = delete;
    CuravoxSra& operator=(const CuravoxSra&) = delete;

    TFrmCuravox_Zarn_Data& data() { return *m_data; }
    TFrmCuravo_Zarn_JSONUtils& json() { return *m_json; }
    TFrmCuravo_Zarn_MQTTUtils& mqtt() { return *m_mqtt; }
    TFrmCuravox_LeseDatenAusSRA* lesen() { return m_lesen.get(); }
    TFrmCuravox_Wartung* wartung() { return m_wartung.get(); }
    TFrmAPI_Cloud_utils& cloud() { return *m_cloud; }

    // The login's values: the MQTT topic and the protocol file's name.
    void loginWerte(const QString& user, const QString& webLink);

private:
    CuravoxModule& m_link;
    std::unique_ptr<TFrmCuravox_Zarn_Data> m_data;
    std::unique_ptr<TFrmCuravo_Zarn_JSONUtils> m_json;
    std::unique_ptr<TFrmCuravo_Zarn_MQTTUtils> m_mqtt;
    std::unique_ptr<TFrmCuravox_Wartung> m_wartung;
    std::unique_ptr<TFrmCuravox_LeseDatenAusSRA> m_lesen;
    std::unique_ptr<TFrmAPI_Cloud_utils> m_cloud;
};

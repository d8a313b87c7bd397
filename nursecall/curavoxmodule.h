// The nurse-call link: one instance of each of its modules (the serial-link
// and MQTT logs, the state window, the types and decoding, the serial link),
// published through the modules' globals while it lives and wired to each
// other. The program, the tests and the benchmark use this one object.
#pragma once

#include <memory>

class TFrmCuravox_Helper;
class TFrmCuravox_Log;
class TFrmCuravox_MQTTLog;
class TFrmCuravox_Serutils;
class TFrmCuravox_Zarn_Utils;

class CuravoxModule {
public:
    CuravoxModule();
    ~CuravoxModule();
    CuravoxModule(const CuravoxModule&) = delete;
    CuravoxModule& operator=(const CuravoxModule&) = delete;

    TFrmCuravox_Log& log() { return *m_log; }
    TFrmCuravox_MQTTLog& mqttLog() { return *m_mqttLog; }
    TFrmCuravox_Helper& helper() { return *m_helper; }
    TFrmCuravox_Zarn_Utils& zarn() { return *m_zarn; }
    TFrmCuravox_Serutils& serutils() { return *m_serutils; }

    // The serial-link log takes the lines of the link and the decoding
    // (attached from the start); detached, nothing is formatted for it.
    void logAnhaengen(bool angehaengt);

private:
    std::unique_ptr<TFrmCuravox_Log> m_log;
    std::unique_ptr<TFrmCuravox_MQTTLog> m_mqttLog;
    std::unique_ptr<TFrmCuravox_Helper> m_helper;
    std::unique_ptr<TFrmCuravox_Zarn_Utils> m_zarn;
    std::unique_ptr<TFrmCuravox_Serutils> m_serutils;
};

/*
 * Creates the parts of the link, publishes them through global pointers and routes the decoder's
 * log lines into the serial log.
 */
#include "nursecall/curavoxmodule.h"

#include "nursecall/curavoxlog.h"
#include "nursecall/serutils.h"
#include "nursecall/zarnutils.h"

CuravoxModule::CuravoxModule()
    : m_log(std::make_unique<TFrmCuravox_Log>()), m_mqttLog(std::make_unique<TFrmCuravox_MQTTLog>()),
      m_helper(std::make_unique<TFrmCuravox_Helper>()), m_zarn(std::make_unique<TFrmCuravox_Zarn_Utils>()),
      m_serutils(std::make_unique<TFrmCuravox_Serutils>(*m_zarn))
{
    FrmCuravox_Log = m_log.get();
    FrmCuravox_MQTTLog = m_mqttLog.get();
    FrmCuravox_Helper = m_helper.get();
    FrmCuravox_Zarn_Utils = m_zarn.get();
    FrmCuravox_Serutils = m_serutils.get();
    logAnhaengen(true);
}

CuravoxModule::~CuravoxModule()
{
    // The globals are cleared while the objects still exist, as the members are destroyed after
    // this body.
    FrmCuravox_Serutils = nullptr;
    FrmCuravox_Zarn_Utils = nullptr;
    FrmCuravox_Helper = nullptr;
    FrmCuravox_MQTTLog = nullptr;
    FrmCuravox_Log = nullptr;
}

void CuravoxModule::logAnhaengen(bool angehaengt)
{
    // The raw pointer holds because m_log is declared before m_zarn and so is destroyed after it.
    if (angehaengt)
        m_zarn->logZeile = [log = m_log.get()](const QString& zeile) { log->AddEntry(zeile); };
    else
        m_zarn->logZeile = nullptr;
}

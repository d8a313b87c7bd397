#include "workflow/bmalib.h"

#include "workflow/bmalog.h"

TFmBMALib* FmBMALib = nullptr;

TFmBMALib::TFmBMALib(QObject* parent) : QObject(parent) {}

void TFmBMALib::SchreibeBMATrace(const QString& sTraceWert)
{
    if (FmBMA_Log)
        FmBMA_Log->appendStamped(sTraceWert);
}

bool TFmBMALib::SchreibeBMALog() { return FmBMA_Log && FmBMA_Log->WriteLog(); }

#include "workflow/bmalog.h"

TFmBMA_Log* FmBMA_Log = nullptr;

TFmBMA_Log::TFmBMA_Log(QWidget* parent)
    : LogWindow(QStringLiteral("BMA Log"), QStringLiteral("BMALog"), QStringLiteral("BMA"), parent)
{ }

#pragma once

#include "firepanels/reportstep.h"
#include "platform/dialogs.h"
#include "workflow/bmalib.h"

#include <QCoreApplication>
#include <QDateTime>

#include <fuzzer/FuzzedDataProvider.h>

#include <utility>

// Once per panel fuzz target: the application object, every dialog of the
// interface test answered at once, the report step's clock (by default a
// fixed moment) and the intake module (its walk-test flags and trace).
inline TFmBMALib* fuzzPanelWelt(
    int* argc, char*** argv, ReportStep::Clock uhr = [] { return QDateTime(QDate(2026, 3, 12), QTime(10, 0)); })
{
    new QCoreApplication(*argc, *argv);
    platform::setDialogAnswerer([](const platform::DialogRequest&) { return platform::DialogButton::Ok; });
    ReportStep::setClock(std::move(uhr));
    FmBMALib = new TFmBMALib;
    return FmBMALib;
}

// The intake's four walk-test flags from the input; returns a moment of 2026
// drawn from it for the computer's clock.
inline QDateTime fuzzFlagsUndUhr(FuzzedDataProvider& in, TFmBMALib& intake)
{
    intake.bMelderTest = in.ConsumeBool();
    intake.bTestMelderDa = in.ConsumeBool();
    intake.bWartungStartJN = in.ConsumeBool();
    intake.bMelderSenden = in.ConsumeBool();
    return QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(in.ConsumeIntegralInRange<qint64>(0, 366LL * 86400));
}

#pragma once

#include <QtGlobal>

namespace platform {

// Waits while processing events; returns at once when the program is ending.
void Delay(int milliseconds);

// Waits while processing events, whether or not the program is ending.
void SleepWithoutFreeze(qint64 milliseconds);

// Marks the program as ending: running and later Delay calls return at once.
void requestProgramEnd();
bool programEnding();

}  // namespace platform

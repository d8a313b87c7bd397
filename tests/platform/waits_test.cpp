/*
 * Checks that both waits last their full time and let timer events run meanwhile, and that an end
 * request cuts Delay short but not SleepWithoutFreeze.
 */
#include "platform/waits.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace platform;

TEST(Waits, ZeroOrNegativeReturnAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    Delay(0);
    Delay(-5);
    SleepWithoutFreeze(0);
    EXPECT_LT(clock.elapsed(), 50);
}

TEST(Waits, EventsAreHandledWhileWaiting)
{
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    Delay(120);
    EXPECT_GE(clock.elapsed(), 120);
    EXPECT_GE(ticks, 3);
    // Delay has returned, so from here the count can only grow through events handled inside
    // SleepWithoutFreeze.
    const int before = ticks;
    SleepWithoutFreeze(60);
    EXPECT_GT(ticks, before);
}

// Last in this file: the end request cannot be taken back within a process.
TEST(Waits, DelayStopsWhenTheProgramEndsButSleepDoesNot)
{
    QTimer::singleShot(30, [] { requestProgramEnd(); });
    QElapsedTimer clock;
    clock.start();
    Delay(5000);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(programEnding());

    // The end request stays in force, so even a Delay started after it returns at once.
    clock.restart();
    Delay(5000);
    EXPECT_LT(clock.elapsed(), 50);

    clock.restart();
    SleepWithoutFreeze(80);
    EXPECT_GE(clock.elapsed(), 80);
}

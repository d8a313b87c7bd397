/*
 * Runs one step of the program's start sequence by itself and checks that it rebuilds the Telenot
 * tables, empties the system matrix and fills both table viewers.
 */
#include "program/startup.h"
#include "support/tempbase.h"
#include "telenot/matrix.h"
#include "telenot/rowtable.h"
#include "telenot/tabviewers.h"
#include "telenot/telenotlib.h"

#include <gtest/gtest.h>

TEST(TelenotStart, StepTwentyTwoBuildsTheTablesAndFillsBothViewers)
{
    TempBase base;
    const auto modules = startup::createModules();
    const QList<TFmMain::StartStep> steps = startup::startSequence();
    ASSERT_GE(steps.size(), 22);
    // The list counts from 0, so step 22 has index 21.
    const TFmMain::StartStep& step = steps[21];
    ASSERT_EQ(step.name, QStringLiteral("Telenot-Tabellen anlegen"));
    ASSERT_TRUE(bool(step.run));
    // The tables are emptied and a point is added, so the results below can only come from the
    // step.
    telenot::RecStatusByte.clear();
    telenot::RecHexDezTabelle.clear();
    FrmTelenot_Complex_Matrix->NeuerMeldepunktVonCloud(QStringLiteral("1"), QStringLiteral("1"), {}, {});

    step.run();
    EXPECT_EQ(telenot::RecStatusByte.size(), 132);
    EXPECT_EQ(telenot::RecHexDezTabelle.size(), 1280);
    EXPECT_TRUE(FrmTelenot_Complex_Matrix->RecAnlagenMatrix.isEmpty());
    EXPECT_TRUE(FrmTelenot_Complex_Matrix->virtClassicMatrix->isOpen());
    EXPECT_EQ(FrmTelenotTab->VirtualTable1->rowCount(), 131);
    EXPECT_EQ(FrmHexDexTab->VirtualTable1->rowCount(), 1279);
}

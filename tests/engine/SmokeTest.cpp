/*
 * Checks only constant arithmetic, so a pass shows the runner itself works.
 */
#include <gtest/gtest.h>

TEST (BuildSmokeTest, TestRunnerRuns)
{
    EXPECT_EQ (1 + 1, 2);
}

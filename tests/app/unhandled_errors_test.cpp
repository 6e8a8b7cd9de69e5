/*
 * Checks that DeliverReportingErrors passes through the delivery's result, and that it turns a
 * tMsgError or a std::exception escaping the delivery into an operator message and a false result.
 */
#include "app/unhandled_errors.h"
#include "config/messages.h"

#include "support/scripted_operator.h"

#include <stdexcept>

#include <gtest/gtest.h>

TEST(UnhandledErrors, EscapingErrorsReachTheOperatorAndTheEventCountsAsUnhandled)
{
    ScopedScriptedOperator op;
    EXPECT_TRUE(DeliverReportingErrors([] { return true; }));
    EXPECT_FALSE(DeliverReportingErrors([]() -> bool { throw tMsgError(QStringLiteral("Troppi timer")); }));
    EXPECT_FALSE(DeliverReportingErrors([]() -> bool { throw std::runtime_error("disk full"); }));
    EXPECT_EQ(op->messages, (QStringList{"Troppi timer", "disk full"}));
}

/*
 * Checks that Error chains context with the newest context printed first and colon-separated while
 * the wrapped cause stays as it was, and that Result holds a value or an Error, adds context only
 * to errors and stops the process when value() is taken from an error.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/result.h"

using nelvora::Error;
using nelvora::Result;

TEST(Error, DisplaysOutermostFirstWithColonSeparators) {
    Error inner("connection refused");
    Error outer = inner.context("could not reach the server").context("offline");
    EXPECT_EQ(outer.display(), "offline: could not reach the server: connection refused");
    EXPECT_EQ(outer.message(), "offline");
    EXPECT_EQ(inner.display(), "connection refused");  // the cause itself is unchanged
}

TEST(Result, CarriesValueOrErrorAndAddsContextOnlyToErrors) {
    Result<int> good = 7;
    ASSERT_TRUE(good.ok());
    // context on a good Result is expected to pass the value through untouched.
    EXPECT_EQ(std::move(good).context("ignored").value(), 7);

    Result<int> bad = Error("no such file");
    auto wrapped = std::move(bad).context("could not load");
    ASSERT_FALSE(wrapped.ok());
    EXPECT_EQ(wrapped.error().display(), "could not load: no such file");
}

TEST(ResultDeathTest, ValueOfAnErrorStops) {
    Result<int> bad = Error("x");
    // The death test matches the stop message as a regular expression against the dying process's
    // stderr.
    EXPECT_DEATH((void)bad.value(), "Result::value on an error");
}

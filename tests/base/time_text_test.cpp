/*
 * Checks the local-time text of CTime64, including the limits of its range, and the UTC text made
 * from a broken-down time. The CTime64 tests first choose a zone, because the result depends on
 * the TZ of the process.
 */
#include "base/time_text.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/env_override.h"

namespace {

class TimeTextTest : public ::testing::Test {
protected:
    void UseZone(const char* zone) {
        // Changing TZ is not enough: tzset makes the C library take up the new value.
        zone_.emplace("TZ", zone);
        tzset();
    }
    void TearDown() override {
        // The old TZ must be back before tzset reads it, or later tests would run in this test's
        // zone.
        zone_.reset();
        tzset();
    }

private:
    std::optional<qs_test::EnvOverride> zone_;
};

TEST_F(TimeTextTest, FormsTheFixedTextInUtc) {
    UseZone("UTC");
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Thu Jan 01 00:00:00 1970\n"},
        {345600, "Mon Jan 05 00:00:00 1970\n"},  // day below 10 keeps two digits
        {1000000000, "Sun Sep 09 01:46:40 2001\n"},
        {32535215999, "Wed Dec 31 23:59:59 3000\n"},  // the last moment with a text
    };
    for (const auto& c : cases) EXPECT_EQ(base::CTime64(c.seconds), c.text) << c.seconds;
}

TEST_F(TimeTextTest, GivesNoTextOutsideTheRange) {
    UseZone("UTC");
    // The values -1 and 32535216000 lie just outside the accepted range of 0 to 32535215999.
    for (std::int64_t seconds : {std::int64_t{-1}, std::int64_t{INT64_MIN}, std::int64_t{32535216000},
                                 std::int64_t{INT64_MAX}}) {
        EXPECT_EQ(base::CTime64(seconds), std::nullopt) << seconds;
    }
}

TEST_F(TimeTextTest, UsesTheLocalTimeZone) {
    // POSIX zone offsets count westwards, so "CET-1" is one hour ahead of UTC.
    UseZone("CET-1");
    EXPECT_EQ(base::CTime64(0), "Thu Jan 01 01:00:00 1970\n");
}

TEST(UtcText, WritesTheDateFirstWithTwoDigitFields) {
    std::tm leap_day{};
    // In std::tm years count from 1900 and months from 0, so month 1 is February.
    leap_day.tm_year = 2024 - 1900;
    leap_day.tm_mon = 1;
    leap_day.tm_mday = 29;
    leap_day.tm_hour = 3;
    leap_day.tm_min = 4;
    leap_day.tm_sec = 5;
    EXPECT_EQ(base::UtcText(leap_day), "2024-02-29 03:04:05 UTC");
}

}  // namespace

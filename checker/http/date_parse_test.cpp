// ParseDate and FormatPrintedDate under a zone without daylight saving
// (UTC), one with it (New York), a half-hour zone and a zone whose offset
// changed since 1970.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "checker/http/http.h"

namespace pagemind {
namespace {

// Sets TZ for one test and puts the old value back afterwards.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// The calendar time of a UTC wall-clock time.
CalendarTime Utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return CalendarTime(timegm(&tm));
}

constexpr int kDay = 86400;

struct DateCase {
    const char* text;
    CalendarTime expected;  // read under TZ=UTC, "now" being kNow
};

const CalendarTime kNow = Utc(2026, 3, 15, 10, 20, 30);

TEST(ParseDate, ReadsEveryFormUnderUtc) {
    ZoneScope zone("UTC");
    const DateCase cases[] = {
        // The documented forms.
        {"Wed, 09 Aug 1995 07:49:37 GMT", Utc(1995, 8, 9, 7, 49, 37)},
        {"Wednesday, 09-Aug-95 07:49:37 GMT", Utc(1995, 8, 9, 7, 49, 37)},
        {"Wed Aug  9 07:49:37 1995", Utc(1995, 8, 9, 7, 49, 37)},
        {"8/9/95", Utc(1995, 8, 9)},
        {"Aug 9", Utc(2026, 8, 9)},
        {"3:15 pm", Utc(2026, 3, 15, 15, 15)},
        {"3:15 p.m.", Utc(2026, 3, 15, 15, 15)},
        {"3:15 am", Utc(2026, 3, 15, 3, 15)},
        {"14", Utc(2026, 3, 15, 14)},
        {"95080914", Utc(1995, 8, 9, 14)},
        {"95080914 30", Utc(1995, 8, 9, 14, 30)},  // the compact number is the first bare number
        // Missing parts.
        {"", Utc(2026, 1, 1)},
        {"  \t ", Utc(2026, 1, 1)},
        {"Tuesday", Utc(2026, 1, 1)},
        {"12:30", Utc(2026, 3, 15, 12, 30)},
        {"12:30:45:10", Utc(2026, 3, 15, 12, 30, 45)},  // a fourth time part is ignored
        {"12/31/1995 11:59 pm", Utc(1995, 12, 31, 23, 59)},
        {"12 pm", Utc(2026, 3, 15, 12)},  // noon: 12 is not below 12
        {"Sept 5 1995", Utc(1995, 9, 5)},
        {"SEPTEMBER 5 1995", Utc(1995, 9, 5)},
        {"Ma 5 1995", Utc(2026, 5, 1) + 1994LL * kDay},  // no month: 5 is the month, 1995 the day
        {"1995-08-09", Utc(2009, 1, 8)},                 // month 1995 adds no month days
        {"13/45/95", Utc(1995, 1, 1) + 44LL * kDay},     // month 13 adds no month days either
        {"2/30/96", Utc(1996, 3, 1)},                    // days run on past the month's end
        // Two-digit years, and years that are not.
        {"1 Jan 69", Utc(2069, 1, 1)},
        {"1 Jan 70", Utc(1970, 1, 1)},
        {"1 Jan 99", Utc(1999, 1, 1)},
        {"1 Jan 5", Utc(2005, 1, 1)},
        {"1 Jan 1969", Utc(1969, 1, 1)},
        {"1 Jan 1900", Utc(1900, 1, 1)},
        {"1 Jan 2040 12:00", Utc(2040, 1, 1, 12)},  // past 2038
        {"Dec 31 9999 23:59:59", Utc(9999, 12, 31, 23, 59, 59)},
        // Zones named in the text.
        {"Wed, 09 Aug 1995 07:49:37 UTC", Utc(1995, 8, 9, 7, 49, 37)},
        {"Wed, 09 Aug 1995 07:49:37 +0200", Utc(1995, 8, 9, 5, 49, 37)},
        {"Wed, 09 Aug 1995 07:49:37 -0130", Utc(1995, 8, 9, 9, 19, 37)},
    };
    for (const DateCase& c : cases) EXPECT_EQ(ParseDate(c.text, kNow), c.expected) << c.text;
}

TEST(ParseDate, CountsLeapDays) {
    ZoneScope zone("UTC");
    EXPECT_EQ(ParseDate("1 Mar 1996", kNow) - ParseDate("29 Feb 1996", kNow), kDay);
    EXPECT_EQ(ParseDate("1 Mar 1996", kNow) - ParseDate("1 Mar 1995", kNow), 366 * kDay);
    EXPECT_EQ(ParseDate("1 Mar 2100", kNow) - ParseDate("28 Feb 2100", kNow), kDay);  // 2100 is no leap year
    EXPECT_EQ(ParseDate("1 Mar 2000", kNow) - ParseDate("28 Feb 2000", kNow), 2 * kDay);
}

TEST(ParseDate, SurvivesHugeAndOddNumbers) {
    ZoneScope zone("UTC");
    const std::string texts[] = {"99999999/99999999/99999999 99999999:99999999:99999999",
                                 "123456789012345678901234567890",
                                 ":::",
                                 "0/0/0",
                                 "1:00 +9999 -9999",
                                 std::string(2000, 'a'),
                                 std::string("1\0"
                                             "2",
                                             3)};
    for (const std::string& text : texts) (void)ParseDate(text, kNow);
}

TEST(ParseDate, ReadsLocalTimeByTheZoneRulesOfThatDate) {
    struct ZoneCase {
        const char* zone;
        const char* text;
        CalendarTime expected;
    };
    const ZoneCase cases[] = {
        {"America/New_York", "Wed Aug  9 07:49:37 1995", Utc(1995, 8, 9, 11, 49, 37)},  // daylight saving: -4
        {"America/New_York", "Jan 9 1995 07:49:37", Utc(1995, 1, 9, 12, 49, 37)},       // standard: -5
        {"America/New_York", "Wed, 09 Aug 1995 07:49:37 GMT", Utc(1995, 8, 9, 7, 49, 37)},
        {"America/New_York", "Jul 4 2045 12:00", Utc(2045, 7, 4, 16)},
        {"America/New_York", "", Utc(2026, 1, 1, 5)},
        {"EST5EDT,M3.2.0,M11.1.0", "Aug 9 1995 07:49:37", Utc(1995, 8, 9, 11, 49, 37)},
        {"Asia/Kolkata", "Jan 9 1995 07:49:37", Utc(1995, 1, 9, 2, 19, 37)},  // half-hour zone
        {"Asia/Kathmandu", "Jan 9 1980 12:00", Utc(1980, 1, 9, 6, 30)},       // +5:30 until 1986
        {"Asia/Kathmandu", "Jan 9 1995 12:00", Utc(1995, 1, 9, 6, 15)},       // +5:45 since
    };
    for (const ZoneCase& c : cases) {
        ZoneScope zone(c.zone);
        EXPECT_EQ(ParseDate(c.text, kNow), c.expected) << c.zone << ": " << c.text;
    }
}

TEST(FormatPrintedDate, PrintsTheFixedLocalForm) {
    const CalendarTime t = Utc(1995, 8, 9, 7, 49, 37);
    {
        ZoneScope zone("UTC");
        EXPECT_EQ(FormatPrintedDate(t), "Wed Aug 09 07:49:37 1995");
        EXPECT_EQ(FormatPrintedDate(0), "Thu Jan 01 00:00:00 1970");
        EXPECT_EQ(FormatPrintedDate(Utc(2040, 2, 29, 23, 5, 9)), "Wed Feb 29 23:05:09 2040");
    }
    {
        ZoneScope zone("America/New_York");
        EXPECT_EQ(FormatPrintedDate(t), "Wed Aug 09 03:49:37 1995");
        EXPECT_EQ(FormatPrintedDate(0), "Wed Dec 31 19:00:00 1969");
        // What is printed reads back as the same time.
        EXPECT_EQ(ParseDate(FormatPrintedDate(t), kNow), t);
    }
}

}  // namespace
}  // namespace pagemind

/*
 * Exercises dates, times, their parsing and formatting, and the wording of numbers, sizes and
 * durations. Most tests share a fixture that installs a fixed clock, so that results depending on
 * the current time or the zone offset are predictable; a test may change the offset, and the
 * fixture resets it before the next one. Day numbers underlie the calendar tests, which convert
 * dates to them and back. Nearly all tests walk a table of inputs and expected texts, with a null
 * or negative entry standing for failure where parsing can fail.
 */
#include "core/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// A fixed clock: 14 December 2026, 17:07:09 local, with a settable offset from UTC.
struct FixedClock {
    static inline ClockReading local = {2026, 12, 14, 17, 7, 9};
    static inline int32_t offset = 60;
    // Local time is the fixed value, and UTC is derived by subtracting the offset: at 60 minutes,
    // 17:07:09 local reads as 16:07:09 UTC. This uses AddMinutes, so an error there also shows up
    // in the clock tests.
    static bool Read(bool utc, ClockReading& r) {
        r = local;
        if (utc) {
            DateTime v = DateTime::Of(r.year, r.month, r.day, r.hour, r.minute, r.second);
            v.AddMinutes(-offset);
            r = {v.year, v.month, v.day, v.hour, v.minute, v.second};
        }
        return true;
    }
    static int32_t Offset() { return offset; }
};
// Both functions use the same offset variable, so the UTC reading and the reported zone cannot
// disagree when a test changes it.
const DateTimeClock kFixedClock = {FixedClock::Read, FixedClock::Offset};

class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The offset is static and outlives a test. Without this reset, a value such as -300 would
        // leak into whichever test runs next.
        FixedClock::offset = 60;
        // The call hands back the clock that was installed before, which TearDown puts back so
        // that tests outside this fixture are not left with the fixed one.
        previous_ = SetDateTimeClock(&kFixedClock);
    }
    void TearDown() override { SetDateTimeClock(previous_); }

private:
    const DateTimeClock* previous_ = nullptr;
};

// "2026-12-14 17:07:09", with "--" for a missing date and "--:--:--" for a missing time.
std::string Show(const DateTime& v) {
    char date[32] = "--", time[32] = "--:--:--";
    if (v.IsDateValid()) std::snprintf(date, sizeof date, "%04d-%02d-%02d", v.year, v.month, v.day);
    if (v.IsTimeValid()) std::snprintf(time, sizeof time, "%02d:%02d:%02d", v.hour, v.minute, v.second);
    return std::string(date) + " " + time;
}

// Weekdays run from 1 for Sunday to 7 for Saturday. Day numbers are one below the customary Julian
// day number, which is 2451545 for 1 January 2000. The two dates of October 1582 have consecutive
// numbers although ten calendar days lie between them.
TEST_F(DateTimeTest, DayNumbersAndWeekdays) {
    struct Case {
        int year, month, day;
        int32_t dayNumber;
        int weekday;
    };
    const Case cases[] = {
        {2000, 1, 1, 2451544, 7},   // Saturday
        {1970, 1, 1, 2440587, 5},   // Thursday
        {1582, 10, 4, 2299159, 5},  // the last Julian day ...
        {1582, 10, 15, 2299160, 6},  // ... is followed by the first Gregorian one
        {2026, 12, 14, 2461388, 2},
        {1601, 1, 1, 2305813, 2},
        {1, 1, 1, 1721423, 7},
        {2000, 2, 29, 2451603, 3},
        {1900, 3, 1, 2415079, 5},
    };
    for (const Case& c : cases) {
        DateTime v;
        // The argument order is month, day, year, unlike the year-first order of the table and of
        // DateTime::Of.
        v.SetDate(c.month, c.day, c.year);
        EXPECT_EQ(v.dayNumber, c.dayNumber) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(v.weekday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_TRUE(v.IsDateValid());
        DateTime back;
        // The reverse conversion must fill in the weekday as well as the date.
        back.SetDayNumber(c.dayNumber);
        EXPECT_EQ(Show(back), Show(v));
        EXPECT_EQ(back.weekday, c.weekday);
    }
}

// Every day from 1 January of year 1 to the end of year 3000 converts back to its own day number, and the
// calendar advances by exactly one valid day at a time (with the ten days of October 1582 left out).
TEST_F(DateTimeTest, EveryDayRoundTrips) {
    DateTime previous;
    previous.SetDayNumber(static_cast<int32_t>(DayNumberOf(1, 1, 1)));
    int32_t last = static_cast<int32_t>(DayNumberOf(12, 31, 3000));
    // Starts at the second day because each step is compared with the one before. The loop covers
    // about 1.1 million days, so it uses fatal assertions that stop at the first bad day and don't
    // report all that follow.
    for (int32_t n = previous.dayNumber + 1; n <= last; ++n) {
        DateTime v;
        v.SetDayNumber(n);
        ASSERT_TRUE(v.IsDateValid()) << n;
        ASSERT_EQ(DayNumberOf(v.month, v.day, v.year), n) << Show(v);
        // The remainder wraps Saturday, 7, round to Sunday, 1. The weekday sequence runs on
        // without a break across the calendar switch of 1582.
        ASSERT_EQ(v.weekday, previous.weekday % 7 + 1) << Show(v);
        bool nextDay = v.year == previous.year && v.month == previous.month && v.day == previous.day + 1;
        // A new month may begin only after the last day that DaysInMonth gives for the old one, so
        // this also checks the month lengths, including February in leap years.
        bool nextMonth = v.day == 1 && previous.day == DaysInMonth(previous.month, previous.year) &&
                         ((v.month == previous.month + 1 && v.year == previous.year) ||
                          (v.month == 1 && previous.month == 12 && v.year == previous.year + 1));
        // The single permitted jump: 4 October 1582 is followed directly by the 15th.
        bool gregorianSwitch = v.year == 1582 && v.month == 10 && v.day == 15 && previous.day == 4;
        ASSERT_TRUE(nextDay || nextMonth || gregorianSwitch) << Show(previous) << " -> " << Show(v);
        previous = v;
    }
}

TEST_F(DateTimeTest, LeapYears) {
    struct Case {
        int year;
        bool leap;
    };
    // From the switch on, century years are leap years only if divisible by 400, so 1600 is one
    // and 1700 is not. Years below zero follow the plain rule of four: -4 is a leap year and -1 is
    // not.
    const Case cases[] = {
        {2024, true}, {2023, false}, {2000, true}, {1900, false}, {2100, false}, {1600, true}, {1700, false},
        {1500, true},  // Julian: every fourth year
        {1582, false}, {4, true}, {-4, true}, {-1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInMonth(2, c.year), c.leap ? 29 : 28) << c.year;
        DateTime v;
        // SetDate accepts an impossible date without complaint, and the value then reports itself
        // as having no valid date.
        v.SetDate(2, 29, c.year);
        EXPECT_EQ(v.IsDateValid(), c.leap) << c.year;
    }
    // A month outside 1 to 12 has no days, so callers get 0 and not an error.
    EXPECT_EQ(DaysInMonth(0, 2026), 0);
    EXPECT_EQ(DaysInMonth(13, 2026), 0);
}

TEST_F(DateTimeTest, NewValueHasNeitherDateNorTime) {
    DateTime v;
    EXPECT_FALSE(v.IsDateValid());
    EXPECT_FALSE(v.IsTimeValid());
    EXPECT_EQ(v.Seconds(), 0);
    EXPECT_EQ(v.Quarter(), NoQuarter);
    // An empty date sorts before the first day of year 1.
    EXPECT_LT(DateTime::CompareDates(v, DateTime::Of(1, 1, 1)), 0);
    // Formatting an empty value prints the fields as numbers and the names as nothing.
    EXPECT_EQ(v.Format("d-M-yy h:ii:ssap").Text(), std::string("0--0000 -1:-1:-1a"));
    EXPECT_EQ(v.Format("MM|WW").Text(), std::string("|"));
}

TEST_F(DateTimeTest, Comparisons) {
    DateTime noTime = DateTime::Of(2026, 12, 14);
    struct Case {
        DateTime a, b;
        int expected;
    };
    const Case cases[] = {
        {noTime, DateTime::Of(2026, 12, 14, 0, 0, 0), 0},  // no time equals midnight
        {noTime, DateTime::Of(2026, 12, 14, 0, 0, 1), -1},
        {DateTime::Of(2026, 12, 14, 0, 0, 1), noTime, 1},
        {noTime, noTime, 0},
        {DateTime(), DateTime(), 0},
        {DateTime(), noTime, -1},
        {DateTime::Of(2026, 12, 13, 23, 59, 59), DateTime::Of(2026, 12, 14, 0, 0, 0), -1},
        {DateTime::Of(2026, 12, 14, 10, 0, 0), DateTime::Of(2026, 12, 14, 9, 59, 59), 1},
        {DateTime::Of(2026, 12, 14, 10, 5, 0), DateTime::Of(2026, 12, 14, 10, 4, 59), 1},
    };
    // Results are compared with exactly -1, 0 and 1, so returning some other negative or positive
    // number would fail here.
    for (const Case& c : cases) EXPECT_EQ(DateTime::Compare(c.a, c.b), c.expected) << Show(c.a) << " vs " << Show(c.b);
}

TEST_F(DateTimeTest, AddMinutes) {
    struct Case {
        DateTime start;
        int64_t minutes;
        const char* expected;
    };
    // Four years back from December 2026 take 4 * 365 + 1 days, because 29 February 2024 lies
    // between; hence the extra 1440 minutes. The 1582 case crosses the calendar switch, where one
    // hour leads from the 4th to the 15th.
    const Case cases[] = {
        {DateTime::Of(2024, 3, 1, 0, 0, 0), -1, "2024-02-29 23:59:00"},  // across a leap day
        {DateTime::Of(2023, 3, 1, 0, 0, 0), -1, "2023-02-28 23:59:00"},
        {DateTime::Of(2024, 2, 28, 23, 59, 30), 2, "2024-02-29 00:01:30"},
        {DateTime::Of(2026, 12, 31, 23, 30, 0), 30, "2027-01-01 00:00:00"},
        {DateTime::Of(2026, 12, 14, 17, 7, 9), 1440 * 365, "2027-12-14 17:07:09"},
        {DateTime::Of(2026, 12, 14, 17, 7, 9), -1440 * 365 * 4 - 1440, "2022-12-14 17:07:09"},
        {DateTime::Of(1582, 10, 4, 23, 0, 0), 60, "1582-10-15 00:00:00"},
        {DateTime::Of(2026, 12, 14), 90, "2026-12-14 01:30:00"},  // no time: counted from midnight
    };
    for (const Case& c : cases) {
        DateTime v = c.start;
        EXPECT_TRUE(v.AddMinutes(c.minutes));
        EXPECT_EQ(Show(v), c.expected) << Show(c.start) << " + " << c.minutes;
    }
    // Without a date only the time of day moves.
    DateTime timeOnly;
    timeOnly.SetTime(23, 0, 5);
    // The sum is -4230 minutes. Three whole days cancel out, and the remaining 90 minutes carry
    // 23:00 past midnight to 00:30, with the seconds untouched.
    EXPECT_TRUE(timeOnly.AddMinutes(-60 * 24 * 3 + 90));
    EXPECT_EQ(Show(timeOnly), "-- 00:30:05");
    // Leaving the range of day numbers fails and changes nothing.
    DateTime edge = DateTime::Of(2026, 12, 14, 17, 7, 9);
    // The extreme arguments also catch arithmetic that would overflow before the range is checked.
    EXPECT_FALSE(edge.AddMinutes(INT64_MIN));
    EXPECT_FALSE(edge.AddMinutes(INT64_MAX));
    EXPECT_EQ(Show(edge), "2026-12-14 17:07:09");
}

TEST_F(DateTimeTest, SecondsAndDifferences) {
    DateTime a = DateTime::Of(2026, 12, 14, 17, 7, 9);
    DateTime b = DateTime::Of(2026, 12, 15, 0, 0, 0);
    // The LL suffix is needed: the product is about 212 billion, far beyond a 32-bit integer.
    EXPECT_EQ(a.Seconds(), 2461388LL * 86400 + 17 * 3600 + 7 * 60 + 9);
    EXPECT_EQ(DateTime::SecondsBetween(a, b), 6 * 3600 + 52 * 60 + 51);
    // The gap is 24771 seconds, or 412.85 minutes. The fraction is cut towards zero, so the
    // reversed order gives -412 and not -413.
    EXPECT_EQ(DateTime::MinutesBetween(a, b), 412);
    EXPECT_EQ(DateTime::MinutesBetween(b, a), -412);
    EXPECT_EQ(a.AgeInMinutes(), 0);  // the fixed clock stands still
    // The integer division groups the months in threes: March gives 5 / 3 = 1 and April gives 6 /
    // 3 = 2.
    for (int month = 1; month <= 12; ++month) EXPECT_EQ(DateTime::Of(2026, month, 1).Quarter(), (month + 2) / 3);
}

// Letters select tokens by case and length: for day, month and weekday, lower case gives numbers
// and upper case names or ordinals, while for hours lower case is the 12-hour clock and upper case
// the 24-hour one. Minutes are i because m is the month. The longest token is taken first, so ddd
// reads as dd and then d and prints 1414. Null and empty formats both select the default.
TEST_F(DateTimeTest, FormatLanguage) {
    const DateTime v = DateTime::Of(2026, 12, 14, 17, 7, 9);
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"d-M-yy h:ii:ssap", "14-Dec-2026 5:07:09p"},
        {nullptr, "12/14/26 5:07:09p"},  // the default date-time format
        {"", "12/14/26 5:07:09p"},
        {"m/d/yy HH:ii:ss", "12/14/2026 17:07:09"},
        {"dd D DD", "14 14th Fourteenth"},
        {"m mm M MM", "12 12 Dec December"},
        {"w ww W WW", "2 02 Mon Monday"},
        {"y yy", "26 2026"},
        {"Y|YY", "Twenty-Six|Two Thousand Twenty-Six"},
        {"h hh H HH i ii s ss", "5 05 17 17 7 07 9 09"},
        {"ap AP", "p p.m."},
        {"b", "+0100"},
        {"at At aP Ap", "at At aP Ap"},  // a lone "a" or "A" is a letter
        {"Q ddd", "Q 1414"},              // no quarter in date-times; a tripled letter is a long and a short token
        {"x,.:/ -!", "x,.:/ -!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(v.Format(c.format).Text(), std::string(c.expected)) << (c.format ? c.format : "null");

    // Q is a token only in this format, and the time letters are ordinary text here, so the same
    // format string can give different results in Format and FormatDate.
    const Case dateCases[] = {
        {nullptr, "12/14/26"},
        {"Q", "Q4"},
        {"WW, MM D, yy", "Monday, December 14th, 2026"},
        {"h:ii ap b", "h:ii ap b"},  // the date format has no time tokens
    };
    for (const Case& c : dateCases)
        EXPECT_EQ(v.FormatDate(c.format).Text(), std::string(c.expected)) << (c.format ? c.format : "null");
}

TEST_F(DateTimeTest, TwelveHourClock) {
    struct Case {
        int hour;
        const char* expected;
    };
    // Hours 0 and 12 both display as 12 and differ only in the suffix; 13 is the first hour that
    // has 12 taken off.
    const Case cases[] = {{0, "12 a a.m."}, {1, "1 a a.m."}, {11, "11 a a.m."}, {12, "12 p p.m."},
                          {13, "1 p p.m."}, {23, "11 p p.m."}};
    for (const Case& c : cases)
        EXPECT_EQ(DateTime::Of(2026, 1, 1, c.hour, 0, 0).Format("h ap AP").Text(), std::string(c.expected)) << c.hour;
    // Y spells the last two digits of the year, with Oh before a single digit, whereas YY spells
    // the whole year as an ordinary number.
    EXPECT_EQ(DateTime::Of(2005, 1, 1).FormatDate("Y").Text(), std::string("Oh Five"));
    EXPECT_EQ(DateTime::Of(1977, 1, 1).FormatDate("YY").Text(), std::string("One Thousand Nine Hundred Seventy-Seven"));
}

// Month and day are printed without leading zeros, but the time has two digits throughout. When
// one half is missing, its text and the separating blank are both left out.
TEST_F(DateTimeTest, ValueTexts) {
    DateTime full = DateTime::Of(2026, 12, 14, 17, 7, 9);
    DateTime dateOnly = DateTime::Of(2026, 2, 3);
    DateTime timeOnly;
    timeOnly.SetTime(7, 8, 9);
    EXPECT_EQ(full.DateTimeValueText().Text(), std::string("12/14/2026 17:07:09"));
    EXPECT_EQ(dateOnly.DateTimeValueText().Text(), std::string("2/3/2026"));
    EXPECT_EQ(timeOnly.DateTimeValueText().Text(), std::string("07:08:09"));
    EXPECT_EQ(full.DateValueText().Text(), std::string("12/14/2026"));
    EXPECT_EQ(full.TimeValueText().Text(), std::string("17:07:09"));
}

// Years up to 100 move by whole centuries to the one nearest the current year. In 2026, 77 becomes
// 1977, 49 years back, because 2077 would be 51 ahead; 76 is 50 away from both 1976 and 2076, and
// the later wins. For the same reason 100 becomes 2000 and -5 becomes 1995. From 101 on a year is
// taken as it stands.
TEST_F(DateTimeTest, TwoDigitYears) {
    struct Case {
        int year, current, expected;
    };
    const Case cases[] = {
        {26, 2026, 2026}, {76, 2026, 2076}, {77, 2026, 1977}, {0, 2026, 2000}, {100, 2026, 2000},
        {99, 2000, 1999}, {50, 2000, 2050},  // a tie goes to the later century
        {-5, 2026, 1995}, {101, 2026, 101}, {1999, 2026, 1999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandTwoDigitYear(c.year, c.current), c.expected) << c.year << " in " << c.current;
    DateTime v;
    v.SetDateExpandingYear(12, 14, 77);  // the clock says 2026
    EXPECT_EQ(v.year, 1977);
}

TEST_F(DateTimeTest, ParseDate) {
    struct Case {
        const char* text;
        bool dayFirst;
        const char* expected;  // null: failure
        const char* rest;
    };
    // Two numbers are read as month and year, with the day set to 1. Beside a month name, a lone
    // number is the year, and a number followed by a colon belongs to the time and ends the date.
    // The last case has more digits than a 64-bit integer can hold and must fail, not wrap round
    // to some valid number.
    const Case cases[] = {
        {"12/14/2026", false, "2026-12-14", ""},
        {"  12-14-26 tail", false, "2026-12-14", " tail"},
        {"14.12.2026", true, "2026-12-14", ""},
        {"2026-12-14", false, "2026-12-14", ""},  // a first number above 1000 and a last below 32
        {"2026.12.14", true, "2026-12-14", ""},
        {"12/2026", false, "2026-12-01", ""},      // two numbers: month and year
        {"1/2/3", false, "2003-01-02", ""},
        {"Dec 14, 2026", false, "2026-12-14", ""},
        {"december 14th 2026", false, "2026-12-14", ""},
        {"Monday, December 14, 2026 x", false, "2026-12-14", " x"},
        {"MON 14 DEC 2026", false, "2026-12-14", ""},
        {"14-Dec-26", false, "2026-12-14", ""},
        {"14 / December / 2026", false, "2026-12-14", ""},
        {"December 2026", false, "2026-12-01", ""},  // no day: the number after the month is the year
        {"Dec 14 17:07", false, "2014-12-01", " 17:07"},  // the next number is an hour: 14 is the year
        {"2/29/2024", false, "2024-02-29", ""},
        {"2/29/2023", false, nullptr, nullptr},
        {"13/14/2026", false, nullptr, nullptr},
        {"0/12/2026", false, nullptr, nullptr},
        {"12/0/2026", false, nullptr, nullptr},
        {"14 Dec", false, nullptr, nullptr},
        {"2026", false, nullptr, nullptr},
        {"Dec", false, nullptr, nullptr},
        {"hello", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {"99999999999999999999/1/1", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Starts from a valid date and time, so that the checks can tell a cleared date from one
        // never set and can see that the time survives.
        DateTime v = DateTime::Of(2000, 1, 1, 8, 30, 0);
        const char* end = v.ParseDate(c.text, c.dayFirst);
        // On failure the old date is not kept: ParseDate returns null and leaves the day number at
        // 0. A caller that wants the former date must save it first.
        if (!c.expected) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_FALSE(v.IsDateValid()) << c.text;
            EXPECT_EQ(v.dayNumber, 0) << c.text;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(Show(v), std::string(c.expected) + " 08:30:00") << c.text;  // the time is not touched
        // The returned pointer stops right after the date, with following blanks still in place,
        // so that a time can be parsed from there.
        EXPECT_STREQ(end, c.rest) << c.text;
    }
    DateTime v;
    EXPECT_EQ(v.ParseDate(nullptr), nullptr);
}

TEST_F(DateTimeTest, ParseTime) {
    struct Case {
        const char* text;
        int hour, minute, second;  // hour -1: failure
    };
    // The suffix turns 12 into 0 for morning, leaves it at 12 for afternoon and adds 12 to the
    // hours 1 to 11; 13:00 pm stays 13. A single letter is enough as a suffix. Minutes are
    // required but may have one digit, seconds may be missing and count as 0, and a 24th hour or a
    // 60th second is refused.
    const Case cases[] = {
        {"17:07:09", 17, 7, 9},
        {" 5:07 pm", 17, 7, 0},
        {"12:00 a.m.", 0, 0, 0},
        {"12:00am", 0, 0, 0},
        {"12:00 p.m.", 12, 0, 0},
        {"1:00 P", 13, 0, 0},
        {"11:59:59 PM", 23, 59, 59},
        {"13:00 pm", 13, 0, 0},
        {"0:00", 0, 0, 0},
        {"7:5", 7, 5, 0},
        {"24:00", -1, 0, 0},
        {"23:60", -1, 0, 0},
        {"23:59:60", -1, 0, 0},
        {"17", -1, 0, 0},
        {"17:", -1, 0, 0},
        {":30", -1, 0, 0},
        {"-1:30", -1, 0, 0},
        {"", -1, 0, 0},
    };
    for (const Case& c : cases) {
        // The valid time set here must be wiped by a failed parse, which leaves -1 in all three
        // fields, while the date must stay as it is in the successful cases.
        DateTime v = DateTime::Of(2026, 12, 14, 1, 2, 3);
        const char* end = v.ParseTime(c.text);
        if (c.hour < 0) {
            EXPECT_EQ(end, nullptr) << c.text;
            EXPECT_EQ(v.hour, -1) << c.text;
            EXPECT_EQ(v.minute, -1) << c.text;
            EXPECT_EQ(v.second, -1) << c.text;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(v.hour, c.hour) << c.text;
        EXPECT_EQ(v.minute, c.minute) << c.text;
        EXPECT_EQ(v.second, c.second) << c.text;
        EXPECT_EQ(v.dayNumber, 2461388) << c.text;  // the date is not touched
    }
    DateTime v;
    const char* rest = v.ParseTime("5:07 p.m. tail");
    ASSERT_NE(rest, nullptr);
    // Both periods of the suffix are consumed, and the blank after it is left for the caller.
    EXPECT_STREQ(rest, " tail");
}

TEST_F(DateTimeTest, ParseDateTimeWithZones) {
    FixedClock::offset = -300;  // local time is UTC-5
    struct Case {
        const char* text;
        bool toLocal;
        const char* expected;  // null: false
    };
    // A zone is subtracted to reach UTC: 17:07:09 +0100 is 16:07:09, and in local mode the clock's
    // -300 minutes then give 11:07:09. Text without a zone is kept as read in both modes. A zone
    // needs four digits, so +01 is not one. Without a date, only the time of day shifts, while a
    // text without a valid time fails.
    const Case cases[] = {
        {"12/14/2026 17:07:09", true, "2026-12-14 17:07:09"},  // no zone: as read
        {"12/14/2026, 5:07:09 pm", false, "2026-12-14 17:07:09"},
        {"12/14/2026:17:07", false, "2026-12-14 17:07:00"},
        {"Mon, 14 Dec 2026 17:07:09 +0100", false, "2026-12-14 16:07:09"},
        {"Mon, 14 Dec 2026 17:07:09 +0100", true, "2026-12-14 11:07:09"},
        {"14 Dec 2026 17:07:09 -0530", false, "2026-12-14 22:37:09"},
        {"12/31/2026 23:30 -0100", false, "2027-01-01 00:30:00"},
        {"12/31/2026 23:30 -0500", true, "2026-12-31 23:30:00"},  // already local
        {"17:07", false, "-- 17:07:00"},                           // no date
        {"17:07 +0200", false, "-- 15:07:00"},
        {"12/14/2026 17:07 +01", false, "2026-12-14 17:07:00"},  // not a zone: left unread
        {"12/14/2026", false, nullptr},                          // no time
        {"12/14/2026 25:00", false, nullptr},
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        DateTime v;
        bool ok = c.toLocal ? v.ParseDateTimeToLocal(c.text) : v.ParseDateTimeToUtc(c.text);
        EXPECT_EQ(ok, c.expected != nullptr) << c.text;
        // Both conditions are needed: if a parse succeeds where failure was expected, the expected
        // text is null and must not be compared as a string. The check above has already reported
        // the mismatch.
        if (ok && c.expected) {
            EXPECT_EQ(Show(v), c.expected) << c.text;
        }
    }
    DateTime v;
    const char* end = nullptr;
    ASSERT_TRUE(v.ParseDateTimeToUtc("12/14/2026 17:07 +01 rest", false, &end));
    // The blank before the rejected zone is handed back too, so the rest begins exactly where the
    // time ended.
    EXPECT_STREQ(end, " +01 rest");
    // With the day-first flag set, 1.2.2026 is 1 February, not 2 January.
    ASSERT_TRUE(v.ParseDateTimeToUtc("1.2.2026 10:00", true, &end));
    EXPECT_EQ(Show(v), "2026-02-01 10:00:00");
}

TEST_F(DateTimeTest, OrdinalsAndWords) {
    struct Ordinal {
        int64_t n;
        const char* text;
    };
    const Ordinal ordinals[] = {{0, "0th"},     {1, "1st"},     {2, "2nd"},     {3, "3rd"},   {4, "4th"},
                                {11, "11th"},   {12, "12th"},   {13, "13th"},   {20, "20th"}, {21, "21st"},
                                {22, "22nd"},   {23, "23rd"},   {24, "24th"},   {100, "100th"}, {101, "101st"},
                                {111, "111st"}, {112, "112nd"}, {1000, "1000th"}};
    for (const Ordinal& o : ordinals) EXPECT_EQ(OrdinalText(o.n).Text(), std::string(o.text)) << o.n;

    struct Words {
        int64_t n;
        bool ordinal;
        const char* text;
    };
    // Groups of three digits are joined by blanks without "and", and empty groups are left out, as
    // in 1002003. Only tens and units take a hyphen. In ordinals just the last word changes: 21
    // becomes Twenty-First and 100 becomes One Hundredth.
    const Words words[] = {
        {0, false, "Zero"},
        {7, false, "Seven"},
        {19, false, "Nineteen"},
        {26, false, "Twenty-Six"},
        {100, false, "One Hundred"},
        {101, false, "One Hundred One"},
        {2026, false, "Two Thousand Twenty-Six"},
        {1000000, false, "One Million"},
        {1002003, false, "One Million Two Thousand Three"},
        {-5, false, "Negative Five"},
        {0, true, "Zeroth"},
        {1, true, "First"},
        {2, true, "Second"},
        {3, true, "Third"},
        {5, true, "Fifth"},
        {8, true, "Eighth"},
        {9, true, "Ninth"},
        {12, true, "Twelfth"},
        {14, true, "Fourteenth"},
        {20, true, "Twentieth"},
        {21, true, "Twenty-First"},
        {31, true, "Thirty-First"},
        {100, true, "One Hundredth"},
        {1000, true, "One Thousandth"},
    };
    for (const Words& w : words) EXPECT_EQ(NumberWords(w.n, w.ordinal).Text(), std::string(w.text)) << w.n;
    // The magnitude of INT64_MIN does not fit in an int64_t, so simply negating the value would
    // overflow.
    EXPECT_EQ(NumberWords(INT64_MIN).Left(9).Text(), std::string("Negative "));
    EXPECT_TRUE(NumberWords(INT64_MAX).StartsWith("Nine Quintillion"));
}

TEST_F(DateTimeTest, FractionWords) {
    struct Fraction {
        int64_t numerator;
        int64_t denominator;
        const char* text;
    };
    // The signs of both parts are combined, so two negatives cancel. A numerator other than 1
    // makes the denominator plural, a denominator of 1 leaves just the number, a zero numerator
    // gives Zero, and a zero denominator gives an empty text. 2 and 4 have words of their own,
    // Half and Quarter.
    const Fraction fractions[] = {
        {1, 2, "One Half"},
        {3, 2, "Three Halves"},
        {1, 4, "One Quarter"},
        {3, 4, "Three Quarters"},
        {2, 3, "Two Thirds"},
        {1, 5, "One Fifth"},
        {5, 8, "Five Eighths"},
        {1, 12, "One Twelfth"},
        {7, 20, "Seven Twentieths"},
        {1, 21, "One Twenty-First"},
        {7, 100, "Seven Hundredths"},
        {1, 1000, "One Thousandth"},
        // A denominator of several words is one hyphenated word, so 3/100000 and 300/1000 read differently.
        {3, 100000, "Three Hundred-Thousandths"},
        {300, 1000, "Three Hundred Thousandths"},
        {3, 10000, "Three Ten-Thousandths"},
        {1, 125, "One One-Hundred-Twenty-Fifth"},
        {1, 1000000, "One Millionth"},
        {-5, 8, "Negative Five Eighths"},
        {5, -8, "Negative Five Eighths"},
        {-5, -8, "Five Eighths"},
        {6, 1, "Six"},
        {0, 7, "Zero"},
        {1, 0, ""},
        {INT64_MIN, 2, "Negative Nine Quintillion Two Hundred Twenty-Three Quadrillion Three Hundred Seventy-Two "
                       "Trillion Thirty-Six Billion Eight Hundred Fifty-Four Million Seven Hundred Seventy-Five "
                       "Thousand Eight Hundred Eight Halves"},
    };
    for (const Fraction& f : fractions)
        EXPECT_EQ(FractionWords(f.numerator, f.denominator).Text(), std::string(f.text))
            << f.numerator << "/" << f.denominator;
    // The smallest integer as denominator has the magnitude 9223372036854775808. It ends in 808,
    // hence the last words, and they stay singular because the numerator is 1.
    String smallest = FractionWords(1, INT64_MIN);
    EXPECT_TRUE(smallest.StartsWith("Negative One Nine-Quintillion-")) << smallest.Text();
    EXPECT_TRUE(smallest.EndsWith("-Eight-Hundred-Eighth")) << smallest.Text();

    struct Decimal {
        double value;
        int decimals;
        const char* text;
    };
    // The value is rounded to the given places first, and trailing zeros are then dropped: 2.50 is
    // five tenths, and 12 places of 0.123456789 still say billionths. A whole part of zero is not
    // spoken, and negative places act like 0. 1e19 is already beyond INT64_MAX yet still has
    // words, while 1e20 gives an empty text.
    const Decimal decimals[] = {
        {3.25, 2, "Three and Twenty-Five Hundredths"},
        {2.5, 2, "Two and Five Tenths"},  // the trailing zero place says nothing
        {0.5, 2, "Five Tenths"},
        {0.01, 2, "One Hundredth"},
        {1.001, 3, "One and One Thousandth"},
        {1.0001, 4, "One and One Ten-Thousandth"},
        {2026.0, 2, "Two Thousand Twenty-Six"},
        {-1.75, 2, "Negative One and Seventy-Five Hundredths"},
        {0.0, 2, "Zero"},
        {-0.001, 2, "Zero"},  // rounds to nothing: no "Negative"
        {1.996, 2, "Two"},    // rounding carries into the whole part
        {3.14159, 0, "Three"},
        {3.14159, -1, "Three"},
        {0.123456789, 12, "One Hundred Twenty-Three Million Four Hundred Fifty-Six Thousand Seven Hundred "
                          "Eighty-Nine Billionths"},
        {1e19, 2, "Ten Quintillion"},
        {1e20, 2, ""},
        {std::nan(""), 2, "Not a Number"},
        {INFINITY, 2, "Infinity"},
        {-INFINITY, 2, "Negative Infinity"},
    };
    for (const Decimal& d : decimals)
        EXPECT_EQ(DecimalWords(d.value, d.decimals).Text(), std::string(d.text)) << d.value << " " << d.decimals;
}

// The unit is chosen from the exact byte count before rounding, so 1048575 stays in KB and shows
// as 1024.00. Below 1024, negative values included, the count is printed as it is. TB is the
// largest unit: INT64_MAX is about 2^63, and divided by 2^40 that is 8388608.
TEST_F(DateTimeTest, ByteSizes) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 bytes"},
        {-1, "-1 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {INT64_C(1099511627775), "1024.00 GB"},
        {INT64_C(1099511627776), "1.00 TB"},
        {INT64_MAX, "8388608.00 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(ByteSizeText(c.bytes).Text(), std::string(c.text)) << c.bytes;
}

TEST_F(DateTimeTest, Durations) {
    struct Seconds {
        uint64_t t;
        const char* text;
    };
    // Seconds are used alone up to 99, minutes from 100, hours from 3600, and days only from
    // 86460, one minute after a full day. The smaller remainder is cut off and not rounded, so
    // 86459 still says 0 minutes.
    const Seconds seconds[] = {
        {0, "0 seconds"},
        {1, "1 seconds"},
        {99, "99 seconds"},
        {100, "1 minute, 40 seconds"},
        {119, "1 minute, 59 seconds"},
        {120, "2 minutes, 0 seconds"},
        {3599, "59 minutes, 59 seconds"},
        {3600, "1 hour, 0 minutes"},
        {7200, "2 hours, 0 minutes"},
        {86400, "24 hours, 0 minutes"},
        {86459, "24 hours, 0 minutes"},
        {86460, "1 day, 0 hours"},
        {172800, "2 days, 0 hours"},
        {UINT64_MAX, "213503982334601 days, 7 hours"},
    };
    for (const Seconds& c : seconds) EXPECT_EQ(DurationText(c.t).Text(), std::string(c.text)) << c.t;

    struct Milliseconds {
        int64_t t;
        const char* text;
    };
    // Values from 1000 to 99999 show seconds with one rounded decimal, so 99999 reads 100.0
    // seconds. From 100000 on, two units are used and the rest is cut: 3599999 gives 59 seconds
    // although 999 milliseconds remain. Negative values stay in milliseconds.
    const Milliseconds milliseconds[] = {
        {-5, "-5 milliseconds"},
        {0, "0 milliseconds"},
        {1, "1 millisecond"},
        {999, "999 milliseconds"},
        {1000, "1.0 seconds"},
        {1550, "1.6 seconds"},
        {99999, "100.0 seconds"},
        {100000, "1 minute, 40 seconds"},
        {3599999, "59 minutes, 59 seconds"},
        {3600000, "1 hour, 0 minutes"},
        {86399999, "23 hours, 59 minutes"},
        {86400000, "1 day, 0 hours"},  // already days, where the seconds form still says 24 hours
        {INT64_MAX, "106751991167 days, 7 hours"},
    };
    for (const Milliseconds& c : milliseconds)
        EXPECT_EQ(DurationMillisecondsText(c.t).Text(), std::string(c.text)) << c.t;
}

TEST_F(DateTimeTest, ZoneOffsets) {
    struct Case {
        int64_t minutes;
        const char* text;
    };
    // The digits are hours and minutes, not a decimal fraction: 330 is 5 * 60 + 30 and prints as
    // +0530. The sign is set apart from the digits, so -1 still shows its minus although the hour
    // is 0.
    const Case cases[] = {{0, "+0000"}, {60, "+0100"}, {330, "+0530"}, {-330, "-0530"}, {-480, "-0800"}, {-1, "-0001"}};
    for (const Case& c : cases) EXPECT_EQ(ZoneOffsetText(c.minutes).Text(), std::string(c.text)) << c.minutes;
    FixedClock::offset = 330;
    EXPECT_EQ(LocalZoneOffsetText().Text(), std::string("+0530"));
    // The argument is added to the local offset: 330 - 390 is -60, which prints as -0100.
    EXPECT_EQ(LocalZoneOffsetText(-390).Text(), std::string("-0100"));
    // Pacific time reports bias 480, daylight bias -60; India -330 with no daylight time.
    EXPECT_EQ(LocalOffsetFromBiases(480, 0, -60, false), -480);
    // A bias is what must be added to local time to reach UTC, the opposite sign of an offset.
    // With daylight time it is 480 - 60 = 420, so the offset is -420.
    EXPECT_EQ(LocalOffsetFromBiases(480, 0, -60, true), -420);
    EXPECT_EQ(LocalOffsetFromBiases(-330, 0, 0, false), 330);
}

TEST_F(DateTimeTest, ClockAndUtcToLocal) {
    FixedClock::offset = -300;
    EXPECT_EQ(Show(DateTime::Now()), "2026-12-14 17:07:09");
    // The local reading is 300 minutes behind UTC, so UTC is five hours later, at 22:07:09.
    EXPECT_EQ(Show(DateTime::NowUtc()), "2026-12-14 22:07:09");
    EXPECT_EQ(DateTime::CurrentYear(), 2026);
    DateTime v = DateTime::NowUtc();
    // The conversion changes the value in place by adding the clock's offset, which undoes exactly
    // what the fixed clock did to produce the UTC reading.
    ASSERT_TRUE(v.UtcToLocal());
    EXPECT_EQ(Show(v), "2026-12-14 17:07:09");
}

// Uses no fixture, because that would install the fixed clock. Passing null selects the built-in
// clock, and the one found installed is put back at the end.
TEST(DateTimePortableClockTest, ReadsTheSystemClock) {
    const DateTimeClock* installed = SetDateTimeClock(nullptr);
    DateTime now = DateTime::Now(), utc = DateTime::NowUtc();
    EXPECT_TRUE(now.IsDateValid());
    EXPECT_TRUE(now.IsTimeValid());
    EXPECT_GE(now.year, 2024);
    // The two readings are a few seconds apart at most, after the offset is taken out.
    int64_t gap = DateTime::SecondsBetween(utc, now) - static_cast<int64_t>(LocalOffsetMinutes()) * 60;
    EXPECT_LE(gap < 0 ? -gap : gap, 5);
    // The checks above are non-fatal, so this line runs even after one of them fails.
    SetDateTimeClock(installed);
}

// File times count steps of 100 nanoseconds from the start of 1601. An earlier date and an empty
// value both convert to 0, which is also the valid start of 1601, so a caller cannot tell these
// apart from the number alone. The largest 64-bit count must still give a valid date.
TEST_F(DateTimeTest, FileTimes) {
    EXPECT_EQ(Show(DateTimeFromFileTime(0)), "1601-01-01 00:00:00");
    EXPECT_EQ(Show(DateTimeFromFileTime(UINT64_C(116444736000000000))), "1970-01-01 00:00:00");
    EXPECT_EQ(Show(DateTimeFromFileTime(UINT64_C(116444736009999999))), "1970-01-01 00:00:00");  // fractions dropped
    DateTime v = DateTime::Of(2026, 12, 14, 17, 7, 9);
    EXPECT_EQ(Show(DateTimeFromFileTime(FileTimeFromDateTime(v))), Show(v));
    EXPECT_EQ(FileTimeFromDateTime(DateTime::Of(1970, 1, 1)), UINT64_C(116444736000000000));  // no time: midnight
    EXPECT_EQ(FileTimeFromDateTime(DateTime::Of(1600, 12, 31, 23, 59, 59)), 0u);
    EXPECT_EQ(FileTimeFromDateTime(DateTime()), 0u);
    EXPECT_TRUE(DateTimeFromFileTime(UINT64_MAX).IsDateValid());
}

}  // namespace

// Calendar dates and times of day, their format language and parsers, and the fixed text forms of byte
// sizes, durations, ordinals and time-zone offsets.
//
// Dates count days as the Julian Day Number minus 1 (1 January 2000 is day 2451544). Dates before
// 15 October 1582 are in the Julian calendar, later ones in the Gregorian: 4 October 1582 is directly
// followed by 15 October 1582. There is no year 0: year -1 precedes year 1.
//
// Reading the clock goes through a replaceable provider: the portable one uses the C library; the Windows
// layer may install one built on GetLocalTime, GetSystemTime and GetTimeZoneInformation, and tests install
// a fixed clock.
#pragma once

#include <cstdint>

#include "core/string.h"

// The default formats: the date, the date-time and the time of day.
constexpr const char* DefaultDateFormat = "m/d/y";
constexpr const char* DefaultDateTimeFormat = "m/d/y h:ii:ssap";
constexpr const char* DefaultTimeFormat = "h:ii:ssap";
// The installation log stamps its header with this one.
constexpr const char* LogDateTimeFormat = "d-M-yy h:ii:ssap";

constexpr int32_t NoYear = INT32_MIN;
constexpr int32_t NoQuarter = INT32_MIN;

class DateTime {
public:
    // A new value has no date (all date fields 0) and no time (hour, minute and second -1).
    int32_t dayNumber = 0;  // Julian Day Number minus 1; 0: no date
    int32_t month = 0;      // 1-12
    int32_t day = 0;        // 1-31
    int32_t year = 0;       // the full year, never 0 for a date; NoYear: no year
    int32_t weekday = 0;    // 1-7, 1 = Sunday
    int32_t hour = -1;      // 0-23; -1: no time
    int32_t minute = -1;    // 0-59; -1: no time
    int32_t second = -1;    // 0-59; -1: no time

    DateTime() = default;
    // A date and time; the date's day number and weekday are computed.
    static DateTime Of(int32_t year, int32_t month, int32_t day, int32_t hour = -1, int32_t minute = -1,
                       int32_t second = -1);

    // ---- Setting ----
    // Stores the three fields and computes day number and weekday. A date whose day number would fall below 1
    // or beyond 32 bits gets neither (day number and weekday 0: the date is invalid).
    void SetDate(int32_t month, int32_t day, int32_t year);
    // The same after moving a year of 100 or less into the century nearest the current year.
    void SetDateExpandingYear(int32_t month, int32_t day, int32_t year);
    // Computes month, day, year and weekday from a day number. Day numbers below 1 lie outside the calendar:
    // they give no date (0 is the "no date" value itself).
    void SetDayNumber(int32_t dayNumber);
    void SetTime(int32_t hour, int32_t minute, int32_t second);
    void ClearDate();
    void ClearTime();

    // The clock: local time, or UTC; seconds without fractions. An unreadable clock gives no date and no time.
    static DateTime Now();
    static DateTime NowUtc();
    static int32_t CurrentYear();  // 2000 when the clock cannot be read

    // Adds minutes of either sign: minutes carry into hours, hours into days, days into the date. A value
    // without a valid time counts from 00:00:00 (the second stays 0); a value without a valid date keeps only
    // the time of day. False, and the value unchanged, when the date would leave the range of day numbers.
    bool AddMinutes(int64_t minutes);
    // Treats the value as UTC and makes it local time.
    bool UtcToLocal();

    // ---- Tests and comparison ----
    bool IsDateValid() const;
    bool IsTimeValid() const;
    // An invalid date is less than a valid one; two invalid dates are equal; valid dates compare by day number.
    static int CompareDates(const DateTime& a, const DateTime& b);
    // A side without a valid time equals the other when that is 00:00:00 or also invalid, else is less.
    static int CompareTimes(const DateTime& a, const DateTime& b);
    // Dates first, then times.
    static int Compare(const DateTime& a, const DateTime& b);

    // ---- Arithmetic ----
    // Day number x 86400 (valid date) plus the seconds of the day (valid time).
    int64_t Seconds() const;
    static int64_t SecondsBetween(const DateTime& from, const DateTime& to) { return to.Seconds() - from.Seconds(); }
    static int64_t MinutesBetween(const DateTime& from, const DateTime& to) { return SecondsBetween(from, to) / 60; }
    // Minutes from this value to now (local).
    int64_t AgeInMinutes() const;
    // (month - 1) / 3 + 1, NoQuarter for an invalid date.
    int32_t Quarter() const;

    // ---- Text ----
    // The date-time format language (null or empty: the default date-time format).
    String Format(const char* format = nullptr) const;
    // The date format language (null or empty: the default date format).
    String FormatDate(const char* format = nullptr) const;
    // The forms of registry and settings values: a date "m/d/yy", a time "HH:ii:ss", a date-time
    // "m/d/yy HH:ii:ss" (only the date without a valid time, only the time without a valid date).
    String DateValueText() const;
    String TimeValueText() const;
    String DateTimeValueText() const;

    // ---- Parsing ----
    // Parses a date at `text`; returns where parsing stopped, or null (the date cleared) on failure. The time
    // fields are not touched. dayFirst reads "1.2.2026" as 1 February.
    const char* ParseDate(const char* text, bool dayFirst = false);
    // Parses a time of day; returns where parsing stopped, or null (hour, minute and second -1) on failure.
    const char* ParseTime(const char* text);
    // A date (optional), an optional "," or ":", a time, and an optional zone "+HHMM" / "-HHMM". With a zone,
    // the value is converted to local time (ParseDateTimeToLocal) or to UTC (ParseDateTimeToUtc). False when
    // the time is missing or invalid. `end` (optional) receives where parsing stopped.
    bool ParseDateTimeToLocal(const char* text, bool dayFirst = false, const char** end = nullptr);
    bool ParseDateTimeToUtc(const char* text, bool dayFirst = false, const char** end = nullptr);

private:
    bool ParseDateTime(const char* text, bool dayFirst, bool toLocal, const char** end);
    void Expand(String& out, const char* format, bool dateOnly) const;
};

// ---- Calendar rules ----
bool IsLeapYear(int32_t year);
int DaysInMonth(int32_t month, int32_t year);  // 0 for a month outside 1-12
// The day number of a calendar date; 64-bit so that no input can overflow.
int64_t DayNumberOf(int32_t month, int32_t day, int32_t year);
// The calendar date of a day number (n > 0); the weekday is 1-7, 1 = Sunday.
void CalendarOf(int32_t dayNumber, int32_t& month, int32_t& day, int32_t& year, int32_t& weekday);
// A year of 100 or less moved into the century that puts it nearest to currentYear (ties go to the later
// century); other years unchanged.
int32_t ExpandTwoDigitYear(int32_t year, int32_t currentYear);
const char* MonthName(int month);    // "January".."December"; "" outside 1-12
const char* WeekdayName(int weekday);  // "Sunday".."Saturday"; "" outside 1-7

// ---- Fixed text forms ----
// 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th ... 20th, 21st, 111st (only 4 to 20 are all "th").
String OrdinalText(int64_t number);
// English words with capitals: "Twenty-Six", "Two Thousand Twenty-Six", "Negative Five"; as an ordinal the
// last word changes: "Fourteenth", "Twenty-First", "One Hundredth".
String NumberWords(int64_t number, bool ordinal = false);
// A common fraction in words: the numerator's cardinal, then the denominator's ordinal, plural unless the
// numerator is one: "One Half", "Three Quarters", "Two Thirds", "Negative Five Eighths", "Seven Hundredths",
// "Three Ten-Thousandths". Zero over anything is "Zero", n/1 the number alone; a zero denominator gives "".
String FractionWords(int64_t numerator, int64_t denominator);
// A decimal value in words, rounded to `decimals` places (0-9): the whole part, "and", then the places as a
// fraction over their power of ten with trailing zeros dropped: 3.25 "Three and Twenty-Five Hundredths", 0.5
// "Five Tenths", -2.0 "Negative Two". NaN reads "Not a Number", infinities "Infinity" / "Negative Infinity";
// a value of 2^64 or more gives "".
String DecimalWords(double value, int decimals = 2);
// "1023 bytes", "1.00 KB", "1024.00 KB", "1.50 MB", ... "TB".
String ByteSizeText(int64_t bytes);
// A duration in seconds: "99 seconds", "1 minute, 40 seconds", "24 hours, 0 minutes", "1 day, 0 hours".
String DurationText(uint64_t seconds);
// A duration in milliseconds: "1 millisecond", "1.5 seconds", "1 minute, 40 seconds", "1 day, 0 hours".
String DurationMillisecondsText(int64_t milliseconds);
// An offset in minutes as a sign and four digits: 60 gives "+0100", -330 gives "-0530".
String ZoneOffsetText(int64_t offsetMinutes);
// The local offset from UTC plus extra minutes, as above.
String LocalZoneOffsetText(int extraMinutes = 0);

// ---- Clock and zone ----
// The local offset from UTC in minutes, from the zone information Windows reports: the negative of the bias
// plus the daylight bias (daylight time in effect) or the standard bias.
int32_t LocalOffsetFromBiases(int32_t bias, int32_t standardBias, int32_t daylightBias, bool daylightInEffect);
int32_t LocalOffsetMinutes();

struct ClockReading {
    int32_t year, month, day, hour, minute, second;
};
struct DateTimeClock {
    // Reads local time or UTC; false when the clock cannot be read.
    bool (*read)(bool utc, ClockReading& reading);
    // The local offset from UTC in minutes.
    int32_t (*localOffsetMinutes)();
};
// Installs a clock and returns the one it replaces; null brings back the portable clock.
const DateTimeClock* SetDateTimeClock(const DateTimeClock* clock);

// ---- File times ----
// FILETIME values count 100-nanosecond intervals since 1 January 1601 (UTC). Fractions of a second are
// dropped. A date-time without a valid date, or before 1601, gives 0; a missing time counts as 00:00:00.
DateTime DateTimeFromFileTime(uint64_t fileTime);
uint64_t FileTimeFromDateTime(const DateTime& value);

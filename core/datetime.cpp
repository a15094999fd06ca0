/*
 * Holds calendar dates and times and converts them to and from text, English number words,
 * durations and file times. Dates meet in a day number: DayNumberOf computes it from month, day
 * and year, CalendarOf turns it back, and comparison and minute arithmetic work on it. Parsing
 * clears the value first and fills it through the setters, while formatting walks a pattern letter
 * by letter. The current time, current year and local offset come from one replaceable clock,
 * g_clock, which is shared by the whole program and is not guarded by a lock.
 */
#include "core/datetime.h"

#include <cmath>
#include <ctime>

namespace {

const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// The first day of the Gregorian calendar, as (year * 100 + month) * 100 + day after the January/February shift.
constexpr int64_t kGregorianStart = 15821015;
// The Julian Day Number of 15 October 1582.
constexpr int64_t kGregorianStartJdn = 2299161;

int64_t Trunc(double value) {
    return static_cast<int64_t>(value);  // toward zero
}
// For a positive m the result lies in 0 to m - 1 even when a is negative, where % alone would give
// a negative remainder: FloorMod(-90, 1440) is 1350. FloorDiv is its partner and gives -1 there.
int64_t FloorMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return r < 0 ? r + m : r;
}
int64_t FloorDiv(int64_t a, int64_t m) {
    return (a - FloorMod(a, m)) / m;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
const char* SkipSpace(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    return p;
}
bool IsDateSeparator(char c) {
    return c == '/' || c == '.' || c == '-';
}

// Decimal digits without a sign; the value saturates at INT32_MAX so that no text can overflow it.
bool ReadNumber(const char*& p, int32_t& value) {
    if (!IsDigit(*p)) return false;
    int64_t v = 0;
    for (; IsDigit(*p); ++p) {
        // The value is at most INT32_MAX before each step, so the 64-bit product cannot overflow.
        // All digits are consumed even after saturation, which leaves the pointer behind the whole
        // number.
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) v = INT32_MAX;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// True when `p` begins with `n` letters of `name`, case ignored.
bool StartsWithName(const char* p, const char* name, int n) {
    // The text's own NUL never equals a letter of the name, so the comparison stops there and does
    // not read past the end of a short text.
    for (int i = 0; i < n; ++i)
        if (!name[i] || Lower(p[i]) != Lower(name[i])) return false;
    return true;
}

// A full name or its first three letters; returns the 1-based index and advances, or 0.
int ReadName(const char*& p, const char* const* names, int count) {
    // Full names are tried for the whole table before the abbreviations; otherwise "March" would
    // match as "Mar" and leave "ch" unread.
    for (int i = 0; i < count; ++i) {
        int n = 0;
        while (names[i][n]) ++n;
        if (StartsWithName(p, names[i], n)) {
            p += n;
            return i + 1;
        }
    }
    for (int i = 0; i < count; ++i)
        if (StartsWithName(p, names[i], 3)) {
            p += 3;
            return i + 1;
        }
    return 0;
}

// The suffix is not checked against the number before it; "14st" passes as well as "14th".
bool SkipOrdinalSuffix(const char*& p) {
    static const char* const kSuffixes[4] = {"st", "nd", "rd", "th"};
    for (const char* s : kSuffixes)
        if (StartsWithName(p, s, 2)) {
            p += 2;
            return true;
        }
    return false;
}

// printf's "%0*d": the width counts the sign, zeros go after it.
void AppendPadded(String& out, int64_t value, int width) {
    char digits[24];
    int n = 0;
    // Negating as unsigned also works for INT64_MIN, whose magnitude does not fit int64_t. The
    // digits are then collected from the lowest up and written out backwards. With width 4, -5
    // becomes "-005"; a number longer than the width is not cut.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) {
        out.Append('-');
        --width;
    }
    for (int i = n; i < width; ++i) out.Append('0');
    while (n) out.Append(digits[--n]);
}

void AppendNumber(String& out, int64_t value, bool twoDigits) {
    AppendPadded(out, value, twoDigits ? 2 : 1);
}

// The first three letters of a name (every name has more); an empty name adds nothing.
void AppendShortName(String& out, const char* name) {
    int n = 0;
    while (n < 3 && name[n]) ++n;
    out.Append(name, n);
}

// ---- English number words ----

const char* const kUnits[20] = {"Zero",    "One",     "Two",       "Three",    "Four",     "Five",    "Six",
                                "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
                                "Fourteen", "Fifteen", "Sixteen",  "Seventeen", "Eighteen", "Nineteen"};
const char* const kTens[10] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
const char* const kScales[7] = {"", "Thousand", "Million", "Billion", "Trillion", "Quadrillion", "Quintillion"};

void AppendWord(String& out, const char* word) {
    // No space follows a hyphen, so that a compound word stays in one piece.
    if (!out.IsEmpty() && out.LastChar() != '-') out.Append(' ');
    out.Append(word);
}

// Expects 1 to 999: zero would be written as "Zero", which is why AppendCardinal skips empty
// groups. 342 becomes "Three Hundred Forty-Two", and a round hundred stops after "Hundred".
void AppendBelowThousand(String& out, unsigned n) {
    if (n >= 100) {
        AppendWord(out, kUnits[n / 100]);
        AppendWord(out, "Hundred");
        n %= 100;
        if (n == 0) return;
    }
    if (n < 20) {
        AppendWord(out, kUnits[n]);
    } else {
        AppendWord(out, kTens[n / 10]);
        if (n % 10) {
            out.Append('-');
            out.Append(kUnits[n % 10]);
        }
    }
}

// The last word as an ordinal: One -> First, Twelve -> Twelfth, Twenty -> Twentieth, Hundred -> Hundredth.
void MakeLastWordOrdinal(String& words) {
    // A hyphen ends the search as a space does, so "Twenty-One" changes only its last part and
    // becomes "Twenty-First".
    int start = words.Length();
    while (start > 0 && words.CharAt(start - 1) != ' ' && words.CharAt(start - 1) != '-') --start;
    String last = words.Substring(start);
    struct Irregular {
        const char* cardinal;
        const char* ordinal;
    };
    static const Irregular kIrregular[] = {{"One", "First"},  {"Two", "Second"}, {"Three", "Third"},
                                           {"Five", "Fifth"}, {"Eight", "Eighth"}, {"Nine", "Ninth"},
                                           {"Twelve", "Twelfth"}};
    words.DropRight(words.Length() - start);
    for (const Irregular& w : kIrregular)
        if (last.Equals(w.cardinal)) {
            words.Append(w.ordinal);
            return;
        }
    if (last.EndsWith("y")) {
        last.DropRight(1);
        last.Append("ieth");
    } else {
        last.Append("th");
    }
    words.Append(last);
}

uint64_t Magnitude(int64_t number) {
    return number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
}

void AppendCardinal(String& out, uint64_t n) {
    if (n == 0) {
        AppendWord(out, "Zero");
        return;
    }
    // Seven groups of three digits hold any 64-bit value, which has at most 20 digits. The lowest
    // group is stored first: 1000005 gives 5, 0, 1 and reads "One Million Five", the empty
    // thousands being left out.
    unsigned groups[7] = {};
    int count = 0;
    for (; n; n /= 1000) groups[count++] = static_cast<unsigned>(n % 1000);
    for (int g = count - 1; g >= 0; --g) {
        if (groups[g] == 0) continue;
        AppendBelowThousand(out, groups[g]);
        if (g > 0) AppendWord(out, kScales[g]);
    }
}

// The denominator of a fraction, after its numerator: an ordinal, plural unless the numerator is one
// ("One Third", "Two Thirds"); 2 and 4 have their own words (Half, Halves, Quarter). A denominator of several
// words is hyphenated into one ("Three Ten-Thousandths", "One One-Hundred-Twenty-Fifth") so that it cannot
// run into the numerator: "Three Hundred-Thousandths" is 3/100000, "Three Hundred Thousandths" 300/1000. A
// power of ten from 100 on drops its leading "One" ("Hundredth", "Thousandth", "Hundred-Thousandth"), as
// decimals are read. A denominator of one adds nothing.
void AppendDenominator(String& out, uint64_t denominator, bool plural) {
    if (denominator == 1) return;
    if (denominator == 2 || denominator == 4) {
        AppendWord(out, denominator == 2 ? (plural ? "Halves" : "Half") : (plural ? "Quarters" : "Quarter"));
        return;
    }
    // The denominator is built in its own string so that hyphenating it cannot touch the numerator
    // already in out.
    String words;
    AppendCardinal(words, denominator);
    MakeLastWordOrdinal(words);
    // Stripping the trailing zeros leaves 1 just for a power of ten. The denominator must not be
    // zero, or this loop would not end; FractionWords returns early for zero, and DecimalWords
    // passes a scale of at least 1.
    uint64_t power = denominator;
    while (power % 10 == 0) power /= 10;
    if (power == 1 && words.StartsWith("One ")) words.DropLeft(4);
    for (int i = 0; i < words.Length(); ++i)
        if (words.CharAt(i) == ' ') words.SetCharAt(i, '-');
    if (plural) words.Append('s');
    AppendWord(out, words.Text());
}

// ---- The clock ----

bool ReadTm(std::time_t t, bool utc, std::tm& tm) {
#ifdef _WIN32
    // The Microsoft C runtime keeps these results per thread.
    std::tm* p = utc ? std::gmtime(&t) : std::localtime(&t);
    if (!p) return false;
    tm = *p;
    return true;
#else
    return (utc ? gmtime_r(&t, &tm) : localtime_r(&t, &tm)) != nullptr;
#endif
}

bool PortableRead(bool utc, ClockReading& reading) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (t == static_cast<std::time_t>(-1) || !ReadTm(t, utc, tm)) return false;
    // tm counts years from 1900 and months from 0. A leap second may arrive as 60, which
    // IsTimeValid would reject, so it is held at 59.
    reading = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec};
    return true;
}

int32_t PortableLocalOffset() {
    std::time_t t = std::time(nullptr);
    std::tm local{}, utc{};
    if (t == static_cast<std::time_t>(-1) || !ReadTm(t, false, local) || !ReadTm(t, true, utc)) return 0;
    // Both readings come from the same instant, and the day difference covers the case where local
    // time and UTC fall on different dates. Local 01:00 on the 2nd against 23:00 UTC on the 1st
    // gives 1440 - 22 * 60 = 120 minutes.
    int64_t days = DayNumberOf(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900) -
                   DayNumberOf(utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900);
    return static_cast<int32_t>(days * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min));
}

const DateTimeClock kPortableClock = {PortableRead, PortableLocalOffset};
// The clock is borrowed, not owned: one installed through SetDateTimeClock must live until it is
// replaced.
const DateTimeClock* g_clock = &kPortableClock;

DateTime ReadClock(bool utc) {
    DateTime value;
    ClockReading r{};
    // When the clock cannot be read, the caller gets a default-constructed DateTime.
    if (g_clock->read(utc, r)) value = DateTime::Of(r.year, r.month, r.day, r.hour, r.minute, r.second);
    return value;
}

int64_t FileTimeEpochDayNumber() {
    return DayNumberOf(1, 1, 1601);
}

}  // namespace

// ---- Calendar rules ----

bool IsLeapYear(int32_t year) {
    // Before 1582 the Julian rule holds and every fourth year is a leap year, so 1500 is one while
    // 1900 is not.
    if (year < 1582) return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int32_t month, int32_t year) {
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A length of 0 makes IsDateValid refuse any day of a month that does not exist.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

// The result is the Julian Day Number less one. For 1 January 2000 the shift gives y = 1999, m =
// 13, and the sum is 730134 + 428 + 1 + 1720994 - 13 = 2451544. Month and day are not checked
// here, so 30 February gets a number too; IsDateValid is what refuses it.
int64_t DayNumberOf(int32_t month, int32_t day, int32_t year) {
    int64_t y = year, m = month;
    if (y < 0) ++y;  // there is no year 0
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the very end of the shifted year.
    if (m <= 2) {
        --y;
        m += 12;
    }
    int64_t correction = 0;
    // The comparison uses the shifted values: 10 January 1583 is 15821310 here and still falls
    // after the start. The correction makes up for the century leap days that the Gregorian rule
    // drops.
    if ((y * 100 + m) * 100 + day >= kGregorianStart) {
        int64_t a = y / 100;
        correction = a / 4 - a + 2;
    }
    return Trunc(365.25 * static_cast<double>(y)) + Trunc(30.6001 * static_cast<double>(m + 1)) + day + 1720994 +
           correction;
}

void CalendarOf(int32_t dayNumber, int32_t& month, int32_t& day, int32_t& year, int32_t& weekday) {
    // Adding one restores the Julian Day Number; the sum is made in 64 bits because dayNumber may
    // be INT32_MAX.
    int64_t j = static_cast<int64_t>(dayNumber) + 1;
    int64_t a = j;
    if (j >= kGregorianStartJdn) {
        // For Gregorian dates this puts back the dropped century leap days, so that the rest can
        // count in plain years of 365.25 days. For 1 January 2000, j = 2451545 gives alpha = 15
        // and a = 2451558.
        int64_t alpha = Trunc((static_cast<double>(j) - 1867216.25) / 36524.25);
        a = j + 1 + alpha - alpha / 4;
    }
    // The two offsets differ by 366 days, which moves dates before year 1 back by one year and so
    // steps over the year 0 that does not exist. The day before 1 January of year 1 comes out as
    // 31 December of year -1.
    int64_t b = a > 1721423 ? a + 1524 : a + 1158;
    int64_t c = Trunc((static_cast<double>(b) - 122.1) / 365.25);
    int64_t daysBeforeYear = Trunc(365.25 * static_cast<double>(c));
    int64_t e = Trunc(static_cast<double>(b - daysBeforeYear) / 30.6001);
    day = static_cast<int32_t>(b - daysBeforeYear - Trunc(30.6001 * static_cast<double>(e)));
    month = static_cast<int32_t>(e <= 13 ? e - 1 : e - 13);
    year = static_cast<int32_t>(month >= 3 ? c - 4716 : c - 4715);
    // Weekdays run from 1 for Sunday to 7 for Saturday. Day 2451544 gives 2451546 % 7 = 6, plus 1
    // is 7, a Saturday. SetDate uses the same formula, and the two must stay alike.
    weekday = static_cast<int32_t>(FloorMod(static_cast<int64_t>(dayNumber) + 2, 7) + 1);
}

// Years above 100 are kept; others move to the century that brings them closest to the current
// year. With 2026 as the current year, 80 becomes 1980 (46 years away against 54) and 70 becomes
// 2070 (44 against 56).
int32_t ExpandTwoDigitYear(int32_t year, int32_t currentYear) {
    if (year > 100) return year;
    int64_t base = static_cast<int64_t>(currentYear) - FloorMod(currentYear, 100);
    int64_t candidates[3] = {base - 100 + year, base + year, base + 100 + year};
    int64_t distance[3];
    for (int i = 0; i < 3; ++i) {
        distance[i] = candidates[i] - currentYear;
        if (distance[i] < 0) distance[i] = -distance[i];
    }
    int64_t chosen = candidates[2];
    // The strict comparison gives a tie to the later year: in 2026, 76 is 50 years from both 1976
    // and 2076 and becomes 2076.
    if (distance[0] < distance[1] && distance[0] < distance[2]) chosen = candidates[0];
    else if (distance[1] < distance[2]) chosen = candidates[1];
    if (chosen < INT32_MIN + 1) chosen = INT32_MIN + 1;  // never NoYear
    if (chosen > INT32_MAX) chosen = INT32_MAX;
    return static_cast<int32_t>(chosen);
}

const char* MonthName(int month) {
    return month >= 1 && month <= 12 ? kMonthNames[month - 1] : "";
}

const char* WeekdayName(int weekday) {
    return weekday >= 1 && weekday <= 7 ? kWeekdayNames[weekday - 1] : "";
}

// ---- DateTime ----

DateTime DateTime::Of(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    DateTime value;
    // SetDate takes month, day, year, while this function takes the year first.
    value.SetDate(month, day, year);
    value.hour = hour;
    value.minute = minute;
    value.second = second;
    return value;
}

void DateTime::SetDate(int32_t month_, int32_t day_, int32_t year_) {
    month = month_;
    day = day_;
    year = year_;
    int64_t n = DayNumberOf(month_, day_, year_);
    // The given fields stay as they are, but a weekday of 0 makes IsDateValid false. The number 0
    // is kept for "no date", so a valid date starts at 1.
    if (n < 1 || n > INT32_MAX) {
        dayNumber = 0;
        weekday = 0;
        return;
    }
    dayNumber = static_cast<int32_t>(n);
    weekday = static_cast<int32_t>(FloorMod(n + 2, 7) + 1);
}

void DateTime::SetDateExpandingYear(int32_t month_, int32_t day_, int32_t year_) {
    SetDate(month_, day_, ExpandTwoDigitYear(year_, CurrentYear()));
}

void DateTime::SetDayNumber(int32_t n) {
    if (n < 1) {
        ClearDate();
        return;
    }
    dayNumber = n;
    CalendarOf(n, month, day, year, weekday);
}

void DateTime::SetTime(int32_t hour_, int32_t minute_, int32_t second_) {
    hour = hour_;
    minute = minute_;
    second = second_;
}

void DateTime::ClearDate() {
    dayNumber = month = day = year = weekday = 0;
}

void DateTime::ClearTime() {
    // Zero is a valid hour, so an absent time needs -1, while 0 is enough to mark an absent date.
    hour = minute = second = -1;
}

DateTime DateTime::Now() {
    return ReadClock(false);
}

DateTime DateTime::NowUtc() {
    return ReadClock(true);
}

int32_t DateTime::CurrentYear() {
    ClockReading r{};
    // An unreadable clock still has to give ExpandTwoDigitYear a century to work from, hence the
    // fixed 2000.
    return g_clock->read(false, r) ? r.year : 2000;
}

// Moves the value by a signed number of minutes. An invalid time counts as midnight and becomes a
// real time; without a valid date the days are dropped and the time just wraps. False means the
// date would leave the range, and then nothing has been changed.
bool DateTime::AddMinutes(int64_t minutes) {
    bool timeValid = IsTimeValid();
    int64_t minuteOfDay = timeValid ? hour * 60 + minute : 0;
    // Rounding down keeps the minute part positive: -90 splits into -1 day and 1350 minutes, so
    // 00:30 becomes 30 + 1350 = 1380, which is 23:00 on the day before.
    int64_t days = FloorDiv(minutes, 1440);
    minuteOfDay += FloorMod(minutes, 1440);
    days += minuteOfDay / 1440;
    minuteOfDay %= 1440;
    if (IsDateValid() && days != 0) {
        int64_t n = static_cast<int64_t>(dayNumber) + days;
        if (n < 1 || n > INT32_MAX) return false;
        SetDayNumber(static_cast<int32_t>(n));
    }
    hour = static_cast<int32_t>(minuteOfDay / 60);
    minute = static_cast<int32_t>(minuteOfDay % 60);
    if (!timeValid) second = 0;
    return true;
}

bool DateTime::UtcToLocal() {
    // The clock is asked for its offset without being told the value's date, so one offset serves
    // for every date.
    return AddMinutes(LocalOffsetMinutes());
}

bool DateTime::IsDateValid() const {
    // The weekday is tested because SetDate sets it to 0 when a date has no day number; filling in
    // month, day and year by hand is therefore not enough to make a date valid.
    return month >= 1 && month <= 12 && weekday >= 1 && weekday <= 7 && day >= 1 && day <= DaysInMonth(month, year) &&
           year != NoYear;
}

bool DateTime::IsTimeValid() const {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

int DateTime::CompareDates(const DateTime& a, const DateTime& b) {
    bool va = a.IsDateValid(), vb = b.IsDateValid();
    // A valid date sorts after an invalid one, and two invalid dates are equal.
    if (!va || !vb) return static_cast<int>(va) - static_cast<int>(vb);
    return (a.dayNumber > b.dayNumber) - (a.dayNumber < b.dayNumber);
}

int DateTime::CompareTimes(const DateTime& a, const DateTime& b) {
    bool va = a.IsTimeValid(), vb = b.IsTimeValid();
    if (!va || !vb) {
        if (!va && !vb) return 0;
        const DateTime& valid = va ? a : b;
        // A missing time equals midnight, so a date alone and the same date at 00:00:00 compare as
        // equal.
        if (valid.hour == 0 && valid.minute == 0 && valid.second == 0) return 0;
        return va ? 1 : -1;
    }
    if (a.hour != b.hour) return a.hour < b.hour ? -1 : 1;
    if (a.minute != b.minute) return a.minute < b.minute ? -1 : 1;
    if (a.second != b.second) return a.second < b.second ? -1 : 1;
    return 0;
}

int DateTime::Compare(const DateTime& a, const DateTime& b) {
    int c = CompareDates(a, b);
    return c ? c : CompareTimes(a, b);
}

// Counts from day number 0, not from the Unix epoch, so the result serves for differences between
// values. A missing date or time adds nothing.
int64_t DateTime::Seconds() const {
    int64_t s = IsDateValid() ? static_cast<int64_t>(dayNumber) * 86400 : 0;
    if (IsTimeValid()) s += hour * 3600 + minute * 60 + second;
    return s;
}

int64_t DateTime::AgeInMinutes() const {
    return MinutesBetween(*this, Now());
}

int32_t DateTime::Quarter() const {
    return IsDateValid() ? (month - 1) / 3 + 1 : NoQuarter;
}

// ---- Format language ----

void DateTime::Expand(String& out, const char* format, bool dateOnly) const {
    if (!format || !*format) format = dateOnly ? DefaultDateFormat : DefaultDateTimeFormat;
    for (const char* p = format; *p;) {
        char c = *p;
        bool doubled = p[1] == c;
        int consumed = doubled ? 2 : 1;
        switch (c) {
        case 'd':
            AppendNumber(out, day, doubled);
            break;
        case 'D':
            out.Append(doubled ? NumberWords(day, true) : OrdinalText(day));
            break;
        case 'm':
            AppendNumber(out, month, doubled);
            break;
        case 'M':
            if (doubled) out.Append(MonthName(month));
            else AppendShortName(out, MonthName(month));
            break;
        case 'w':
            AppendNumber(out, weekday, doubled);
            break;
        case 'W':
            if (doubled) out.Append(WeekdayName(weekday));
            else AppendShortName(out, WeekdayName(weekday));
            break;
        case 'y':
            if (doubled) AppendPadded(out, year, 4);
            else AppendPadded(out, year % 100, 2);
            break;
        case 'Y':
            if (doubled) {
                out.Append(NumberWords(year));
            } else {
                // Years ending in 00 to 09 get an "Oh" in front: 2005 gives "Oh Five".
                if (year % 100 < 10) out.Append("Oh ");
                out.Append(NumberWords(year % 100));
            }
            break;
        default:
            // Zero marks a letter not handled yet, which passes it on to the next group and in the
            // end to the plain copy below.
            consumed = 0;
            break;
        }
        // The quarter exists just in date patterns; with a time allowed, Q is copied as it stands.
        // The time letters work the other way round and are copied in date patterns.
        if (consumed == 0 && dateOnly && c == 'Q') {
            out.Append('Q');
            out.AppendDecimal(Quarter());
            consumed = 1;
        }
        if (consumed == 0 && !dateOnly) {
            consumed = doubled ? 2 : 1;
            switch (c) {
            case 'h':
                // Hour 0 shows as 12 and 13 to 23 as 1 to 11; an hour out of range, such as the -1
                // of a cleared time, is written unchanged.
                AppendNumber(out, hour == 0 ? 12 : hour > 12 && hour <= 23 ? hour - 12 : hour, doubled);
                break;
            case 'H':
                AppendNumber(out, hour, doubled);
                break;
            case 'i':
                AppendNumber(out, minute, doubled);
                break;
            case 's':
                AppendNumber(out, second, doubled);
                break;
            case 'a':
            case 'A':
                // The marker must be written "ap" or "AP"; an "a" followed by anything else is
                // ordinary text.
                if (p[1] == (c == 'a' ? 'p' : 'P')) {
                    if (c == 'a') out.Append(hour < 12 ? 'a' : 'p');
                    else out.Append(hour < 12 ? "a.m." : "p.m.");
                    consumed = 2;
                } else {
                    consumed = 0;
                }
                break;
            case 'b':
                out.Append(LocalZoneOffsetText(0));
                consumed = 1;
                break;
            default:
                consumed = 0;
                break;
            }
        }
        if (consumed == 0) {
            out.Append(c);
            // An unknown character is copied singly, so a doubled one comes out twice.
            consumed = 1;
        }
        p += consumed;
    }
}

String DateTime::Format(const char* format) const {
    String out;
    Expand(out, format, false);
    return out;
}

String DateTime::FormatDate(const char* format) const {
    String out;
    Expand(out, format, true);
    return out;
}

String DateTime::DateValueText() const {
    return FormatDate("m/d/yy");
}

String DateTime::TimeValueText() const {
    return Format("HH:ii:ss");
}

String DateTime::DateTimeValueText() const {
    // The date is the fallback: if both halves are invalid, the text is still that of the date.
    if (!IsTimeValid()) return DateValueText();
    if (!IsDateValid()) return TimeValueText();
    return Format("m/d/yy HH:ii:ss");
}

// ---- Parsing ----

const char* DateTime::ParseDate(const char* text, bool dayFirst) {
    ClearDate();
    if (!text) return nullptr;
    const char* p = SkipSpace(text);
    if (ReadName(p, kWeekdayNames, 7)) {
        if (*p == ',') ++p;
        p = SkipSpace(p);
    }
    int32_t m = 0, d = 0, y = 0;
    if (int monthIndex = ReadName(p, kMonthNames, 12)) {
        // "December 14th, 2026"; "December 2026" (day 1).
        m = monthIndex;
        const char* q = SkipSpace(p);
        int32_t first = 0;
        if (!ReadNumber(q, first)) return nullptr;
        // Remembered because the number tried next may turn out to be the hour; in "December 2026
        // 10:30" reading must go on from here, before the 10.
        const char* afterFirst = q;
        SkipOrdinalSuffix(q);
        if (*q == ',') ++q;
        q = SkipSpace(q);
        int32_t second = 0;
        if (ReadNumber(q, second) && *q != ':') {
            d = first;
            y = second;
            p = q;
        } else {
            // No year follows, or the next number is the hour of a time: the number after the month is the year.
            d = 1;
            y = first;
            p = afterFirst;
        }
    } else if (IsDigit(*p)) {
        int32_t first = 0;
        ReadNumber(p, first);
        const char* q = SkipSpace(p);
        // The separator is skipped on q alone. If no month name follows, p still stands right
        // after the first number, so the numeric forms below accept no spaces around their
        // separators.
        if (IsDateSeparator(*q)) q = SkipSpace(q + 1);
        if (int monthIndex = ReadName(q, kMonthNames, 12)) {
            // "14 Dec 2026", "14-Dec-2026".
            d = first;
            m = monthIndex;
            const char* r = SkipSpace(q);
            if (IsDateSeparator(*r)) r = SkipSpace(r + 1);
            if (!ReadNumber(r, y)) return nullptr;
            p = r;
        } else if (IsDateSeparator(*p) && IsDigit(p[1])) {
            // "12/14/2026", "14.12.2026" (day first), "2026-12-14", "12/2026".
            const char* r = p + 1;
            int32_t second = 0;
            ReadNumber(r, second);
            if (IsDateSeparator(*r) && IsDigit(r[1])) {
                ++r;
                int32_t third = 0;
                ReadNumber(r, third);
                m = dayFirst ? second : first;
                d = dayFirst ? first : second;
                y = third;
                // A large first number with a possible day at the end means year, month, day,
                // whatever dayFirst says: 2026-12-14 gives first = 2026 and third = 14.
                if (first > 1000 && third < 32) {
                    y = first;
                    m = second;
                    d = third;
                }
            } else {
                m = first;
                y = second;
                d = 1;
            }
            if (first == 0) return nullptr;
            p = r;
        } else {
            return nullptr;
        }
    } else {
        return nullptr;
    }
    SetDateExpandingYear(m, d, y);
    // Catches impossible combinations such as 31 April, which do have a day number.
    if (!IsDateValid()) {
        ClearDate();
        return nullptr;
    }
    return p;
}

const char* DateTime::ParseTime(const char* text) {
    ClearTime();
    if (!text) return nullptr;
    const char* p = SkipSpace(text);
    int32_t h = 0, m = 0, s = 0;
    if (!ReadNumber(p, h) || *p != ':') return nullptr;
    ++p;
    if (!ReadNumber(p, m)) return nullptr;
    // A colon without a digit after it is left unread for the caller.
    if (*p == ':' && IsDigit(p[1])) {
        ++p;
        ReadNumber(p, s);
    }
    // Looks past the spaces on a copy, so that without a marker the returned position is directly
    // behind the digits.
    const char* q = SkipSpace(p);
    char marker = Lower(*q);
    if (marker == 'a' || marker == 'p') {
        // "a", "am", "a.m.", "p", "pm", "p.m." in either case.
        ++q;
        if (*q == '.') ++q;
        if (Lower(*q) == 'm') {
            ++q;
            if (*q == '.') ++q;
        }
        p = q;
        // 12 a.m. is hour 0 and 12 p.m. stays 12, while 1 p.m. becomes 13. The range test follows
        // these changes.
        if (marker == 'a' && h == 12) h = 0;
        if (marker == 'p' && h < 12) h += 12;
    }
    if (h > 23 || m > 59 || s > 59) return nullptr;
    SetTime(h, m, s);
    return p;
}

// Reads an optional date, a required time and an optional zone. When the time is missing the
// result is false and *end stays at the start of the text, yet a date that was read remains in the
// value. A text without a zone keeps its time as written, whatever toLocal says.
bool DateTime::ParseDateTime(const char* text, bool dayFirst, bool toLocal, const char** end) {
    if (end) *end = text;
    ClearTime();
    if (!text) {
        ClearDate();
        return false;
    }
    const char* p = ParseDate(text, dayFirst);
    if (p) {
        p = SkipSpace(p);
        // One comma or colon may join the two parts, as in "14/Dec/2026:10:30:00".
        if (*p == ',' || *p == ':') ++p;
    } else {
        p = text;  // no date: the time starts the text
    }
    p = ParseTime(p);
    if (!p) return false;
    const char* z = SkipSpace(p);
    // The tests run from left to right and stop at the first that fails, so a short text is not
    // read beyond its NUL. Exactly four digits make a zone; a fifth rules it out.
    if ((*z == '+' || *z == '-') && IsDigit(z[1]) && IsDigit(z[2]) && IsDigit(z[3]) && IsDigit(z[4]) && !IsDigit(z[5])) {
        int value = (z[1] - '0') * 1000 + (z[2] - '0') * 100 + (z[3] - '0') * 10 + (z[4] - '0');
        // The digits are hours and minutes, not a plain count: 0530 gives 5 * 60 + 30 = 330.
        int zone = (value / 100) * 60 + value % 100;
        if (*z == '-') zone = -zone;
        // Subtracting the zone leads to UTC, and adding the local offset leads on to local time.
        // For 10:30 -0500 with a local offset of 60, 60 + 300 = 360 minutes are added, giving
        // 16:30.
        AddMinutes(toLocal ? static_cast<int64_t>(LocalOffsetMinutes()) - zone : -static_cast<int64_t>(zone));
        p = z + 5;
    }
    if (end) *end = p;
    return true;
}

bool DateTime::ParseDateTimeToLocal(const char* text, bool dayFirst, const char** end) {
    return ParseDateTime(text, dayFirst, true, end);
}

bool DateTime::ParseDateTimeToUtc(const char* text, bool dayFirst, const char** end) {
    return ParseDateTime(text, dayFirst, false, end);
}

// ---- Fixed text forms ----

String OrdinalText(int64_t number) {
    String out;
    out.AppendDecimal(number);
    // Tested before the last digit, so that 11, 12 and 13 take "th" while 21 gives "21st".
    if (number >= 4 && number <= 20) return out + "th";
    switch (FloorMod(number, 10)) {
    case 1:
        return out + "st";
    case 2:
        return out + "nd";
    case 3:
        return out + "rd";
    default:
        return out + "th";
    }
}

String NumberWords(int64_t number, bool ordinal) {
    String out;
    if (number < 0) out.Append("Negative");
    AppendCardinal(out, Magnitude(number));
    if (ordinal) MakeLastWordOrdinal(out);
    return out;
}

// The fraction is not reduced: 2 over 4 reads "Two Quarters". A zero denominator gives an empty
// string, and "Negative" appears when just one of the two numbers is below zero.
String FractionWords(int64_t numerator, int64_t denominator) {
    if (denominator == 0) return String();
    uint64_t n = Magnitude(numerator);
    if (n == 0) return String("Zero");
    String out;
    if ((numerator < 0) != (denominator < 0)) out.Append("Negative");
    AppendCardinal(out, n);
    AppendDenominator(out, Magnitude(denominator), n != 1);
    return out;
}

String DecimalWords(double value, int decimals) {
    // NaN is the one value that differs from itself.
    if (value != value) return String("Not a Number");
    if (std::isinf(value)) return String(value < 0 ? "Negative Infinity" : "Infinity");
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    // Rounded to the asked places in binary floating point; fewer places where the scaled value would not
    // fit 64 bits (such a value has no meaningful decimals left anyway).
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    double magnitude = value < 0 ? -value : value;
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    while (scale > 1 && magnitude * static_cast<double>(scale) + 0.5 >= kLimit) scale /= 10;
    // Adding a half and cutting off rounds the magnitude, so halves go away from zero for both
    // signs. 2.5 at two places gives 250.5, total 250, whole 2 and fraction 50.
    double scaled = magnitude * static_cast<double>(scale) + 0.5;
    if (scaled >= kLimit) return String();  // beyond the words this conversion knows
    uint64_t total = static_cast<uint64_t>(scaled);
    uint64_t whole = total / scale;
    uint64_t fraction = total % scale;
    // 2.50 reads "Two and Five Tenths": trailing zero places say nothing.
    while (fraction != 0 && fraction % 10 == 0) {
        fraction /= 10;
        scale /= 10;
    }
    String out;
    // The sign depends on the rounded total, so -0.001 at two places reads "Zero" and not
    // "Negative Zero".
    if (value < 0 && total != 0) out.Append("Negative");
    // A zero whole part is spoken only when no fraction follows: 0.5 reads "Five Tenths".
    if (whole != 0 || fraction == 0) AppendCardinal(out, whole);
    if (fraction != 0) {
        if (whole != 0) AppendWord(out, "and");
        AppendCardinal(out, fraction);
        AppendDenominator(out, scale, fraction != 1);
    }
    return out;
}

String ByteSizeText(int64_t bytes) {
    String out;
    if (bytes < 1024) {
        out.AppendDecimal(static_cast<int32_t>(bytes));  // a 32-bit count, as the text has always shown it
        return out + " bytes";
    }
    // Each limit is the first size too large for its row, and unit is the divisor: 1536 falls in
    // the first row and gives 1.5. The last row takes whatever is left. Inside this function the
    // table hides the number words of the same name.
    static const struct {
        int64_t limit;
        double unit;
        const char* name;
    } kUnits[] = {
        {INT64_C(1048576), 1024.0, " KB"},
        {INT64_C(1073741824), 1048576.0, " MB"},
        {INT64_C(1099511627776), 1073741824.0, " GB"},
        {INT64_MAX, 1099511627776.0, " TB"},
    };
    for (const auto& u : kUnits)
        if (bytes < u.limit || u.limit == INT64_MAX) {
            out.AppendFloat(static_cast<double>(bytes) / u.unit, 2);
            out.Append(u.name);
            break;
        }
    return out;
}

namespace {

// "%I64d <unit>%s, %I64d <small unit>": the first unit is singular when its count is 1, the second never.
String TwoUnitText(uint64_t large, const char* largeUnit, uint64_t small, const char* smallUnit) {
    String out;
    out.AppendFormat("%I64u %s%s, %I64u %s", static_cast<unsigned long long>(large), largeUnit, large == 1 ? "" : "s",
                     static_cast<unsigned long long>(small), smallUnit);
    return out;
}

}  // namespace

String DurationText(uint64_t t) {
    // Plain seconds go up to 99, so 90 stays "90 seconds" and 100 becomes "1 minute, 40 seconds".
    if (t < 100) return String::Format("%I64u seconds", static_cast<unsigned long long>(t));
    if (t < 3600) return TwoUnitText(t / 60, "minute", t % 60, "seconds");
    uint64_t n = t / 60;
    // Exactly one day still reads "24 hours, 0 minutes"; from 1441 minutes on the text counts
    // days.
    if (n <= 1440) return TwoUnitText(n / 60, "hour", n % 60, "minutes");
    return TwoUnitText(n / 60 / 24, "day", (n / 60) % 24, "hours");
}

String DurationMillisecondsText(int64_t t) {
    // Negative values end here too, so the later conversion to unsigned sees none.
    if (t < 1000) return String::Format("%I64d millisecond%s", static_cast<long long>(t), t == 1 ? "" : "s");
    if (t < 100000) {
        String out;
        out.AppendFloat(static_cast<double>(t) / 1000.0, 1);
        return out + " seconds";
    }
    uint64_t s = static_cast<uint64_t>(t) / 1000;
    if (s <= 3599) return TwoUnitText(s / 60, "minute", s % 60, "seconds");
    uint64_t n = s / 60;
    // The limit is one lower than in DurationText: a full day of 86400000 milliseconds reads "1
    // day, 0 hours".
    if (n <= 1439) return TwoUnitText(n / 60, "hour", n % 60, "minutes");
    return TwoUnitText(n / 60 / 24, "day", (n / 60) % 24, "hours");
}

// Writes sign, hours and minutes in the four-digit form that ParseDateTime reads: 330 gives
// "+0530" and -90 gives "-0130".
String ZoneOffsetText(int64_t offset) {
    String out;
    out.Append(offset >= 0 ? '+' : '-');
    uint64_t magnitude = offset < 0 ? 0 - static_cast<uint64_t>(offset) : static_cast<uint64_t>(offset);
    AppendPadded(out, static_cast<int64_t>(magnitude / 60), 2);
    AppendPadded(out, static_cast<int64_t>(magnitude % 60), 2);
    return out;
}

String LocalZoneOffsetText(int extraMinutes) {
    return ZoneOffsetText(static_cast<int64_t>(LocalOffsetMinutes()) + extraMinutes);
}

// ---- Clock and zone ----

int32_t LocalOffsetFromBiases(int32_t bias, int32_t standardBias, int32_t daylightBias, bool daylightInEffect) {
    // The biases count from local time to UTC, the opposite direction of the offset, hence the
    // minus sign: a bias of 300 with a daylight bias of -60 in effect gives -240.
    return -(bias + (daylightInEffect ? daylightBias : standardBias));
}

int32_t LocalOffsetMinutes() {
    return g_clock->localOffsetMinutes();
}

// Null brings back the built-in clock, and null is also returned when that clock was in use. A
// caller can therefore pass the returned pointer back later to restore the earlier state.
const DateTimeClock* SetDateTimeClock(const DateTimeClock* clock) {
    const DateTimeClock* previous = g_clock;
    g_clock = clock ? clock : &kPortableClock;
    return previous == &kPortableClock ? nullptr : previous;
}

// ---- File times ----

DateTime DateTimeFromFileTime(uint64_t fileTime) {
    // A file time counts units of 100 nanoseconds from 1 January 1601, ten million to the second;
    // the part below a second is dropped. No zone shift is applied, so a UTC file time gives a UTC
    // value.
    uint64_t seconds = fileTime / 10000000;
    DateTime value;
    value.SetDayNumber(static_cast<int32_t>(FileTimeEpochDayNumber() + static_cast<int64_t>(seconds / 86400)));
    uint64_t secondOfDay = seconds % 86400;
    value.SetTime(static_cast<int32_t>(secondOfDay / 3600), static_cast<int32_t>(secondOfDay / 60 % 60),
                  static_cast<int32_t>(secondOfDay % 60));
    return value;
}

uint64_t FileTimeFromDateTime(const DateTime& value) {
    if (!value.IsDateValid()) return 0;
    int64_t days = static_cast<int64_t>(value.dayNumber) - FileTimeEpochDayNumber();
    // Zero stands for an invalid date and for one before 1601, and is also the true result for
    // midnight on 1 January 1601.
    if (days < 0) return 0;
    int64_t seconds = days * 86400;
    // An invalid time counts as midnight.
    if (value.IsTimeValid()) seconds += value.hour * 3600 + value.minute * 60 + value.second;
    return static_cast<uint64_t>(seconds) * 10000000;
}

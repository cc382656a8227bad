// Reading free-form dates, and printing them in the fixed 24-character form.
//
// ParseDate scans the text once into items: numbers (a number followed or
// preceded by ':' is a part of the time of day, an eight-digit number may be
// a compact YYMMDDHH), words (month names by their first three letters, "pm",
// zone names) and separators, which are skipped.  The fields the text does not
// give are then filled from the bare numbers in the order month, day, year
// (day, year when a month name was seen), or from the current local time.
//
// The day count is done on a proleptic calendar in 64 bits, so any year
// works; the wall-clock time is turned into a calendar time with the system's
// zone rules for that very date, unless the text names its own zone.
#include <cstdio>
#include <cstring>

#include "checker/http/http.h"

namespace pagemind {
namespace {

constexpr const char* kMonthNames[12] = {"january",   "february", "march",    "april",
                                         "may",       "june",     "july",     "august",
                                         "september", "october",  "november", "december"};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr const char* kPrintedDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kPrintedMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int kMaxBareNumbers = 10;
constexpr std::size_t kMaxWordLength = 511;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1970-01-01 to 1 January of the year (negative before 1970).
std::int64_t DaysBeforeYear(std::int64_t year) {
    // Counted from 1 March so the leap day is last (proleptic Gregorian).
    std::int64_t y = year - 1;  // January belongs to the previous March-based year
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t doy = 306;  // 1 January is day 306 of a March-based year
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct DateFields {
    std::int64_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, compact = -1;
    bool pm = false;
    bool monthNamed = false;
    std::int64_t bare[kMaxBareNumbers] = {};
    int bareCount = 0;
    bool timeSeen = false;
    bool zoneNamed = false;
    std::int64_t zoneOffset = 0;  // seconds east of Greenwich
};

void AddTimePart(DateFields& f, std::int64_t value) {
    f.timeSeen = true;
    if (f.hour < 0)
        f.hour = value;
    else if (f.minute < 0)
        f.minute = value;
    else if (f.second < 0)
        f.second = value;
}

// A number item starting at text[i]; returns the index after it.
std::size_t ScanNumber(std::string_view text, std::size_t i, DateFields& f) {
    bool colonBefore = false;
    if (text[i] == ':') {
        colonBefore = true;
        ++i;
    }
    std::int64_t value = 0;
    int digits = 0;
    while (i < text.size() && digits < 8 && IsDigit(text[i])) {
        value = value * 10 + (text[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0) return i;  // a lone ':' carries no value
    if (digits == 8) f.compact = value;
    if (colonBefore || (i < text.size() && text[i] == ':')) {
        AddTimePart(f, value);
    } else if (f.bareCount < kMaxBareNumbers) {
        f.bare[f.bareCount++] = value;
    }
    return i;
}

std::size_t ScanWord(std::string_view text, std::size_t i, DateFields& f) {
    char word[kMaxWordLength + 1];
    std::size_t length = 0;
    while (i < text.size() && (IsLetter(text[i]) || text[i] == '.')) {
        if (length < kMaxWordLength) word[length++] = ToLower(text[i]);
        ++i;
    }
    word[length] = '\0';
    std::string_view w(word, length);
    if (w == "pm" || w == "p.m.") {
        f.pm = true;
    } else if (w == "gmt" || w == "ut" || w == "utc" || w == "z") {
        f.zoneNamed = true;
        f.zoneOffset = 0;
    } else {
        for (int m = 0; m < 12; ++m) {
            if (std::strncmp(word, kMonthNames[m], 3) == 0) {
                f.month = m;
                f.monthNamed = true;
                break;
            }
        }
    }
    return i;
}

// "+hhmm" or "-hhmm" after the time of day names the zone.  Returns the
// index after it, or 0 when the text at i is not such an offset.
std::size_t ScanZoneOffset(std::string_view text, std::size_t i, DateFields& f) {
    if (!f.timeSeen || i + 5 > text.size()) return 0;
    for (std::size_t k = i + 1; k < i + 5; ++k)
        if (!IsDigit(text[k])) return 0;
    if (i + 5 < text.size() && (IsDigit(text[i + 5]) || text[i + 5] == ':')) return 0;
    int hours = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    int minutes = (text[i + 3] - '0') * 10 + (text[i + 4] - '0');
    if (hours > 23 || minutes > 59) return 0;
    std::int64_t offset = hours * 3600 + minutes * 60;
    f.zoneNamed = true;
    f.zoneOffset = text[i] == '-' ? -offset : offset;
    return i + 5;
}

// Local wall-clock seconds (as if UTC) to a calendar time, by the system's
// zone rules for that date.
CalendarTime LocalToCalendar(std::int64_t wallSeconds) {
    std::time_t asUtc = std::time_t(wallSeconds);
    std::tm wall{};
    if (gmtime_r(&asUtc, &wall)) {
        wall.tm_isdst = -1;
        wall.tm_yday = -1;  // stays -1 only when mktime fails
        std::time_t t = mktime(&wall);
        if (wall.tm_yday != -1) return CalendarTime(t);
    }
    tzset();
    return wallSeconds + timezone;  // out of the zone rules' range: standard offset
}

}  // namespace

CalendarTime ParseDate(std::string_view text, CalendarTime now) {
    std::time_t nowT = std::time_t(now);
    std::tm today{};
    localtime_r(&nowT, &today);

    DateFields f;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (IsDigit(c) || c == ':') {
            i = ScanNumber(text, i, f);
        } else if (IsLetter(c)) {
            i = ScanWord(text, i, f);
        } else if (c == '+' || c == '-') {
            std::size_t after = ScanZoneOffset(text, i, f);
            i = after ? after : i + 1;
        } else {
            ++i;
        }
    }

    int next = 0;
    auto nextBare = [&](std::int64_t& field) {
        if (next >= f.bareCount) return false;
        field = f.bare[next++];
        return true;
    };

    if (f.compact >= 0) {
        f.year = f.compact / 1000000;
        f.month = (f.compact / 10000) % 100 - 1;
        f.day = (f.compact / 100) % 100;
        f.hour = f.compact % 100;
        if (f.bareCount >= 1) next = 1;  // the compact number was the first bare number
    }

    bool onlyHourLeft = false;
    bool skipMonth = false;
    if (f.bareCount == 1 && f.year < 0) {
        if (f.monthNamed) {
            skipMonth = true;  // the number is the day
        } else {
            if (f.day < 0) {
                f.year = today.tm_year + 1900;
                f.month = today.tm_mon;
                f.day = today.tm_mday;
            }
            onlyHourLeft = true;  // the number is the hour
        }
    }

    if (!onlyHourLeft) {
        if (!skipMonth && f.month < 0) {
            if (nextBare(f.month))
                f.month -= 1;
            else if (f.day < 0 && f.hour < 0 && f.minute < 0 && f.second < 0)
                f.month = 0;
            else
                f.month = today.tm_mon;
        }
        if (f.day < 0 && !nextBare(f.day)) {
            if (f.hour < 0 && f.minute < 0 && f.second < 0)
                f.day = 1;
            else
                f.day = today.tm_mday;
        }
        if (f.year < 0 && !nextBare(f.year)) f.year = today.tm_year + 1900;
    }
    if (f.hour < 0 && !nextBare(f.hour)) {
        if (f.minute < 0 && f.second < 0)
            f.hour = 0;
        else
            f.hour = today.tm_hour;
    }
    if (f.minute < 0 && !nextBare(f.minute)) f.minute = f.second >= 0 ? today.tm_min : 0;
    if (f.second < 0 && !nextBare(f.second)) f.second = 0;

    if (f.pm && f.hour < 12) f.hour += 12;
    if (f.year < 100) f.year += f.year >= 70 ? 1900 : 2000;

    std::int64_t days = DaysBeforeYear(f.year);
    if (IsLeapYear(f.year) && f.month >= 2) days += 1;
    if (f.month >= 0 && f.month < 12)
        for (int m = 0; m < f.month; ++m) days += kMonthDays[m];
    days += f.day - 1;

    std::int64_t wallSeconds = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    if (f.zoneNamed) return wallSeconds - f.zoneOffset;
    return LocalToCalendar(wallSeconds);
}

CalendarTime ParseDate(std::string_view text) { return ParseDate(text, CalendarTime(std::time(nullptr))); }

std::string FormatPrintedDate(CalendarTime t) {
    std::time_t tt = std::time_t(t);
    std::tm local{};
    if (!localtime_r(&tt, &local)) return "Thu Jan 01 00:00:00 1970";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %02d %02d:%02d:%02d %04d", kPrintedDays[local.tm_wday % 7],
                  kPrintedMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    return buffer;
}

}  // namespace pagemind

// Dates as servers and users write them: ParseDate never fails, and the
// printed form of what it gives reads back to the same time, as each run
// stores its start as a printed date that the next run reads.
#include <time.h>

#include "checker/http/http.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool zone = [] {
        // A zone with summer time, so that the local-time paths are taken.
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        return true;
    }();
    (void)zone;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const pagemind::CalendarTime now = 1700000000;  // 2023-11-14
    const pagemind::CalendarTime t = pagemind::ParseDate(text, now);
    const std::string printed = pagemind::FormatPrintedDate(t);
    const pagemind::CalendarTime back = pagemind::ParseDate(printed, now);

    std::time_t tt = std::time_t(t);
    std::tm local{};
    if (localtime_r(&tt, &local) == nullptr) return 0;
    const int year = local.tm_year + 1900;
    if (year < 1000 || year > 9999) return 0;  // four-digit years only
    if (printed.size() != 24) fuzz::fail("printed date \"" + printed + "\" is not 24 characters");
    // The hour that is repeated when summer time ends prints the same twice.
    const bool ambiguous =
        pagemind::FormatPrintedDate(t - 3600) == printed || pagemind::FormatPrintedDate(t + 3600) == printed;
    if (back != t && !ambiguous)
        fuzz::fail("printed date \"" + printed + "\" reads back as " + std::to_string(back) + ", not " +
                   std::to_string(t));
    return 0;
}

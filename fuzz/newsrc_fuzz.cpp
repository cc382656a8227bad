// The user's newsrc against a fixed small active list.  What is loaded and
// written back must load to the same state again.
#include <filesystem>

#include "fuzz/fuzz_util.h"
#include "reader/store/store.h"

namespace {

// Built once per process by the static in the fuzz entry, so every input is parsed against the
// same active list and overview files.
struct Fixture {
    quib::ActiveList active;
    std::string overviewDir;

    Fixture() {
        overviewDir = fuzz::scratchPath("overview");
        std::filesystem::create_directories(overviewDir);
        // The entries differ in field count and in letter case, so the parser meets each of these
        // shapes.
        const std::string activeText =
            "comp.lang.c comp.lang.c 30 60\n"
            "alt.test alt.test 7\n"
            "misc.empty misc.empty 1 1\n"
            "big.group big.group 30 60 moderator@example.org\n"
            "Mixed.Case mixed.case 5\n";
        const std::string activePath = fuzz::scratchPath("active");
        fuzz::writeFile(activePath, activeText);
        active = quib::readActiveFile(activePath);
        // misc.empty has no overview file; big.group spans more than a bitmap holds.
        struct {
            const char* file;
            quib::OverviewRange range;
        } files[] = {{"comp.lang.c", {1, 500}},
                     {"alt.test", {1000, 1010}},
                     {"big.group", {7, 7 + quib::MAX_ARTNUM_RANGE + 100}},
                     {"mixed.case", {4294967290u, 4294967295u}}};
        // Each overview file gets only an encoded header for its range and no records.
        for (const auto& f : files)
            fuzz::writeFile(overviewDir + "/" + f.file, quib::encodeOverviewHeader(f.range));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture fixture;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    quib::Newsrc first;
    first.parse(text, fixture.active, fixture.overviewDir, nullptr);
    // The counts and subscription answers are discarded; these calls run only to exercise whatever
    // state the input produced.
    for (const auto& group : first.groups()) {
        (void)group->countUnread();
        (void)first.isSubscribed(group->name());
    }
    // The check compares the second write with the first, not with the input. Arbitrary input need
    // not survive, but once written, the text must come back unchanged from parse then format.
    const std::string written = first.format();

    quib::Newsrc second;
    second.parse(written, fixture.active, fixture.overviewDir, nullptr);
    const std::string again = second.format();
    if (again != written)
        fuzz::fail("newsrc changes when written and read back:\n" + written + "---\n" + again);
    return 0;
}

// The reader's configuration file: every line of a file the user (or the
// news administrator, for $QUIB/config) wrote, then the rules that use what
// it set.
#include "fuzz/fuzz_util.h"
#include "reader/app/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratchPath("config");
    fuzz::writeFile(path, {reinterpret_cast<const char*>(data), size});
    quib::UserProfile profile;
    quib::Settings settings;
    quib::readConfigFile(path, profile, settings);

    if (settings.headerColors.size() > quib::kMaxHeaderColors) fuzz::fail("too many header colours kept");
    for (const char* line : {"Newsgroups: a.b,c.d", "Path: a!b", "Subject: x", "", "X"}) {
        (void)quib::isHeaderHidden(settings, line);
        (void)quib::headerLineColor(settings, line);
    }
    for (const std::string& name : settings.headerNames)
        (void)quib::isHeaderHidden(settings, name + ": value");
    (void)quib::firstMissingSetting(profile);
    if (profile.reply) quib::addReplyExtension(*profile.reply);
    return 0;
}

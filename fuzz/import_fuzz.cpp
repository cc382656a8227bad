// The whole import over a packet or a plain file built from the input, into
// a fresh scratch database; afterwards the database must pass the import's
// own check and the INBOX must be whole records.
//
// Input: one byte of settings, then either a packet (AREAS text, then the
// message files 1.MSG, 2.MSG, ... separated by the line "\n--FILE--\n") or
// one plain file.
#include <filesystem>

#include "fuzz/fuzz_util.h"
#include "reader/import/importer.h"
#include "reader/import/news_check.h"
#include "reader/store/store.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFileSeparator = "\n--FILE--\n";

// The INBOX must be a sequence of whole length-prefixed records.
void checkInbox(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    const std::uintmax_t size = fs::file_size(path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fuzz::fail("cannot open " + path);
    std::uint64_t offset = 0;
    while (offset < size) {
        quib::Result<std::string> record = quib::readRecordAt(f, path, offset);
        if (!record.ok()) fuzz::fail("INBOX damaged: " + record.status().message());
        offset += 4 + record->size();
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t setup = in.byte();
    const std::string_view body = in.rest();
    // A zip packet would be handed to an outside program; that is not ours to fuzz.
    if (body.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return 0;

    const std::string root = fuzz::scratchPath("import");
    fs::remove_all(root);
    const std::string quibDir = root + "/quib", mailDir = root + "/mail", inputs = root + "/in";
    for (const std::string& d : {quibDir + "/overview", quibDir + "/news", mailDir, inputs})
        fs::create_directories(d);
    fuzz::writeFile(quibDir + "/active",
                    "comp.lang.c comp.lang.c 30 60\n"
                    "alt.test alt.test 7\n"
                    "mod.group mod.group 30 60 moderator@example.org\n");

    std::string input;
    if (setup & 1) {
        input = inputs + "/packet";
        fs::create_directories(input);
        std::vector<std::string_view> parts = fuzz::split(body, kFileSeparator);
        fuzz::writeFile(input + "/AREAS", parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i)
            fuzz::writeFile(input + "/" + std::to_string(i) + ".MSG", parts[i]);
    } else {
        input = inputs + "/file";
        fuzz::writeFile(input, body);
    }

    quib::ImportSettings settings;
    settings.quibDir = quibDir;
    settings.mailDir = mailDir;
    settings.uncompress = "false %f %d";
    settings.host = "fuzz.example";
    if (setup & 2) settings.forcedKind = (setup & 4) ? quib::MessageKind::News : quib::MessageKind::Mail;
    settings.addNewGroups = setup & 8;
    settings.keepStatus = setup & 16;
    settings.quiet = true;
    settings.wait = quib::LockWait{0};
    settings.now = 1700000000;

    static std::FILE* devNull = std::fopen("/dev/null", "w");
    {
        quib::Importer importer(settings, devNull);
        (void)importer.run({input});
    }

    std::vector<std::string> problems = quib::checkNewsDatabase(quibDir, quib::LockWait{0});
    if (!problems.empty()) {
        std::string all;
        for (const std::string& p : problems) all += "\n  " + p;
        fuzz::fail("the import left a database that fails its check:" + all);
    }
    checkInbox(mailDir + "/INBOX");
    return 0;
}

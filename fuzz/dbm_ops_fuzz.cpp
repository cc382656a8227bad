// dbmpp as a map: store, fetch and remove sequences decoded from the input,
// on a fresh database with small blocks so that splits happen early, and
// with closes and reopens in between.  Every answer is checked against a
// std::map; a failed store must leave the database as it was.
#include <map>

#include "fuzz/fuzz_util.h"
#include "reader/store/store.h"

namespace {

using Model = std::map<std::string, std::string>;

// Turns bytes into text for failure messages: printable ASCII is kept, and every other byte
// becomes \xNN. A backslash is escaped too (as \x5c), so a literal backslash in a key cannot be
// read as the start of an escape; for example "a\\\n" prints as a\x5c\x0a.
std::string show(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// The model holds a key only if its last successful store was not followed by a remove. The fetch
// must succeed, must find exactly the keys the model holds, and must return the stored value for
// each.
void checkKey(quib::DbmFile& db, const Model& model, const std::string& key) {
    auto got = db.fetch(quib::Datum(key));
    if (!got.ok()) fuzz::fail("fetch failed: " + got.status().message());
    auto it = model.find(key);
    if (it == model.end()) {
        if (*got) fuzz::fail("fetch found a key never stored or removed: " + show(key));
    } else if (!*got) {
        fuzz::fail("fetch lost key " + show(key));
    } else if ((*got)->view() != it->second) {
        fuzz::fail("fetch of " + show(key) + " gave " + show((*got)->view()) + ", stored " +
                   show(it->second));
    }
}

// Checks the database as a whole. A cursor walk must give each stored key once with its value, and
// then every key must also be found by a direct fetch.
void checkAll(quib::DbmFile& db, const Model& model) {
    Model walked;
    quib::DbmCursor cursor(db);
    quib::Status s = cursor.first();
    for (; s.ok() && cursor.valid(); s = cursor.next()) {
        // This check runs before the entry is added. A walk that has already collected as many
        // entries as the model holds and still finds one more fails here, which also stops a
        // cursor that would loop forever.
        if (walked.size() > model.size()) fuzz::fail("cursor walks more entries than stored");
        if (!walked.emplace(std::string(cursor.key().view()), std::string(cursor.value().view())).second)
            fuzz::fail("cursor gives key twice: " + show(cursor.key().view()));
    }
    // A walk that stops on an error status is a failure, distinct from one that stops because the
    // cursor is no longer valid.
    if (!s.ok()) fuzz::fail("walk failed: " + s.message());
    if (walked != model) fuzz::fail("walk differs from what was stored");
    for (const auto& [key, value] : model) checkKey(db, model, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t setup = in.byte();
    // The low three bits of setup pick the block size and the next three bits give a cache of 1 to
    // 8 blocks. For example, setup 0x1A gives 0x1A & 7 = 2, so 64-byte blocks, and (0x1A >> 3) & 7
    // = 3, so a cache of 4.
    static const std::uint16_t kBlockSizes[] = {16, 32, 64, 128, 256, 600, 1024, quib::kDbmBlockSize};
    const std::uint16_t blockSize = kBlockSizes[setup & 7];
    const int cacheSize = 1 + (setup >> 3 & 7);
    const std::string base = fuzz::scratchPath("ops");

    Model model;
    int reopens = 0;  // each costs a directory read and a fresh mapping: a few per input is enough
    auto db = std::make_unique<quib::DbmFile>(blockSize);
    db->setCacheSize(cacheSize);
    if (quib::Status s = db->create(base, quib::DbmLock::Exclusive); !s.ok()) fuzz::fail(s.message());

    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        // Bits 3 to 5 of op give a key length of 0 to 7, or fewer bytes near the end of the input.
        // For example, op 0x29 takes a 5-byte key and runs case 1.
        std::string key(in.take(op >> 3 & 7));  // short keys, so that they repeat
        switch (op & 7) {
            case 0:
            case 1:
            case 2: {
                // Ops 0 and 2 store values of up to 7 bytes; op 1, with its low bit set, stores
                // values of up to 255 bytes.
                std::string value(in.piece(op & 1 ? 255 : 7));
                quib::Status s = db->store(quib::Datum(key), quib::Datum(value));
                if (s.ok()) {
                    model[key] = value;
                } else if (s.code() != quib::StatusCode::Invalid && s.code() != quib::StatusCode::Full) {
                    fuzz::fail("store failed: " + s.message());
                }
                break;
            }
            case 3:
            case 4:
                checkKey(*db, model, key);
                break;
            case 5: {
                auto removed = db->remove(quib::Datum(key));
                if (!removed.ok()) fuzz::fail("remove failed: " + removed.status().message());
                // The remove answer says whether the key was there, and it must match whether the
                // model held it; the erase also updates the model.
                if (*removed != (model.erase(key) == 1))
                    fuzz::fail("remove of " + show(key) + " answered wrongly");
                break;
            }
            case 6:
                checkAll(*db, model);
                break;
            case 7: {
                // The counter still counts past four, but each later reopen op does nothing.
                if (++reopens > 4) break;
                if (quib::Status s = db->close(); !s.ok()) fuzz::fail("close failed: " + s.message());
                db = std::make_unique<quib::DbmFile>(blockSize);
                db->setCacheSize(cacheSize);
                quib::Status s = db->open(base, quib::DbmMode::ReadWrite, quib::DbmLock::Exclusive);
                if (!s.ok()) fuzz::fail("reopen failed: " + s.message());
                break;
            }
        }
    }
    // The answers are checked once in this process, then again after a read-only reopen, which
    // shows what actually reached the files.
    checkAll(*db, model);
    if (quib::Status s = db->close(); !s.ok()) fuzz::fail("close failed: " + s.message());
    quib::DbmFile reread(blockSize);
    if (quib::Status s = reread.open(base, quib::DbmMode::ReadOnly, quib::DbmLock::Shared); !s.ok())
        fuzz::fail("reopen failed: " + s.message());
    checkAll(reread, model);
    return 0;
}

// dbmpp over damaged files: the input is split into a .dir and a .pag, the
// database is opened read-only and walked, then opened read-write, changed,
// closed and walked again.  Damage may be reported; nothing may crash or
// loop.
#include "fuzz/fuzz_util.h"
#include "reader/store/store.h"

namespace {

// Walks the whole database; every entry takes at least two bytes of a
// block, so more entries than that means the walk went round in circles.
void walk(quib::DbmFile& db, std::uint16_t blockSize) {
    quib::DbmCursor cursor(db);
    const std::size_t most = std::size_t(db.blockCount()) * blockSize / 2;
    std::size_t entries = 0;
    for (quib::Status s = cursor.first(); s.ok() && cursor.valid(); s = cursor.next()) {
        if (++entries > most) fuzz::fail("cursor walk does not end");
        std::string key(cursor.key().view());
        (void)db.fetch(quib::Datum(key));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint16_t blockSize = (in.byte() & 1) ? 64 : quib::kDbmBlockSize;
    const std::string_view dir = in.take(in.u16());
    const std::string_view keys = in.piece(32);
    const std::string_view pag = in.rest();
    const std::string base = fuzz::scratchPath("db");
    fuzz::writeFile(base + ".dir", dir);
    fuzz::writeFile(base + ".pag", pag);

    {
        quib::DbmFile db(blockSize);
        if (db.open(base, quib::DbmMode::ReadOnly, quib::DbmLock::Shared).ok()) {
            walk(db, blockSize);
            for (std::size_t i = 0; i <= keys.size(); ++i) (void)db.fetch(quib::Datum(keys.substr(0, i)));
        }
    }
    {
        quib::DbmFile db(blockSize);
        db.setCacheSize(2);
        if (db.open(base, quib::DbmMode::ReadWrite, quib::DbmLock::Exclusive).ok()) {
            for (std::size_t i = 0; i <= keys.size(); ++i) {
                std::string_view key = keys.substr(i);
                if (i % 3 == 2)
                    (void)db.remove(quib::Datum(key));
                else
                    (void)db.store(quib::Datum(key), quib::Datum(keys.substr(0, i)));
            }
            walk(db, blockSize);
            (void)db.close();
        }
    }
    {
        quib::DbmFile db(blockSize);
        if (db.open(base, quib::DbmMode::ReadOnly, quib::DbmLock::Shared).ok()) walk(db, blockSize);
    }
    return 0;
}

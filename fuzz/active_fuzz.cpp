// The active file of a news database another tool may have written.
#include "fuzz/fuzz_util.h"
#include "reader/store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratchPath("active");
    fuzz::writeFile(path, {reinterpret_cast<const char*>(data), size});
    quib::ActiveList list = quib::readActiveFile(path);
    for (const auto& group : list) {
        if (quib::findActive(list, group->name) == nullptr) fuzz::fail("group not found by its own name");
        (void)quib::formatActiveLine(*group);
        (void)quib::isSafeFileName(group->overviewFile);
    }
    return 0;
}

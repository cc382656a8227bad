#include "reader/import/active_file.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

// The indexed lookup must give the group a walk of the list gives: case
// blind, the first of two lines naming the same group, and groups added
// during the run too.
TEST(ActiveFile, FindAgreesWithAWalkOfTheList) {
    ActiveFile active = ActiveFile::parse(
        "comp.lang.c comp.lang.c 30\n"
        "Comp.Lang.C second 30\n"
        "alt.\xe9t\xe9 alt.ete 30\n"
        "misc.test misc.test 0\n");
    ASSERT_EQ(active.groups().size(), 4u);
    ActiveGroup* added = active.add("News.Added", [](const std::string&) { return false; });
    ASSERT_NE(added, nullptr);
    const char* names[] = {"comp.lang.c",   "COMP.LANG.C", "comp.lang.c ", "comp.lang",  "alt.\xe9t\xe9",
                           "ALT.\xc9T\xc9", "misc.test",   "news.added",   "NEWS.ADDED", "",
                           "junk"};
    for (const char* name : names) EXPECT_EQ(active.find(name), findActive(active.groups(), name)) << name;
    EXPECT_EQ(active.find("COMP.LANG.C")->overviewFile, "comp.lang.c");
    EXPECT_EQ(active.find("news.added"), added);
    EXPECT_EQ(active.find("ALT.\xc9T\xc9"), nullptr) << "only ASCII letters are folded";
}

}  // namespace
}  // namespace quib

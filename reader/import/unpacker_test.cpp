/*
 * Tests template expansion, running commands, reading the uncompress setting and unpacking a real
 * zip. The tests need true, false, zip and unzip on the PATH. Each filesystem test works in a
 * temporary directory named after the process and removes it at the end.
 */
#include "reader/import/unpacker.h"
#include "reader/import/settings.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(ExpandTemplate, SplitsBeforeFillingSoPathsStayOneWord) {
    // The double blank after "unzip" yields no empty word, and paths with spaces stay single
    // words.
    CommandLine c = expandTemplate("unzip  -o -qq %f -d %d", "/p/my packet.zip", "/t/a b", "/dev/null");
    EXPECT_EQ(c.words, (std::vector<std::string>{"unzip", "-o", "-qq", "/p/my packet.zip", "-d", "/t/a b"}));
    EXPECT_TRUE(c.hasDirectory);
    EXPECT_FALSE(c.hasOutput);
    // "%x" gives "x", "%%f" gives "F", "100%" gives "100", and %o sets hasOutput.
    c = expandTemplate("sort %x %%f 100% %o", "F", "D", "O");
    EXPECT_EQ(c.words, (std::vector<std::string>{"sort", "x", "F", "100", "O"}));
    EXPECT_TRUE(c.hasOutput);
    // A file name holding shell syntax reaches the program as one argument.
    EXPECT_EQ(expandTemplate("a %f", "; rm -rf /", "", "").words,
              (std::vector<std::string>{"a", "; rm -rf /"}));
}

TEST(RunCommandLine, ReportsStatusAndUnstartablePrograms) {
    auto ok = runCommandLine(expandTemplate("true", "", "", ""), "/");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 0);
    auto bad = runCommandLine(expandTemplate("false", "", "", ""), "/");
    ASSERT_TRUE(bad.ok());
    EXPECT_NE(*bad, 0);
    // The failure message must name the program that could not be started.
    auto missing = runCommandLine(expandTemplate("no-such-program-here %f", "x", "", ""), "/");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.status().message().find("cannot execute no-such-program-here errno"),
              std::string::npos);
}

TEST(UncompressTemplate, UserFileOverridesTheSharedOne) {
    auto dir = std::filesystem::temp_directory_path() / ("unpack-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string user = (dir / "user").string();
    // With neither file present, the default template is returned.
    EXPECT_EQ(uncompressTemplate(dir.string(), user), kDefaultUncompress);
    // The shared file's key matches in upper case, and the value starts after the blanks around
    // '='.
    std::ofstream(dir / "config") << "# shared\nUNCOMPRESS = bsdtar -xf %f -C %d\n";
    EXPECT_EQ(uncompressTemplate(dir.string(), user), "bsdtar -xf %f -C %d");
    // The user file wins. Its line without '=' is skipped, a tab may come before '=', and trailing
    // blanks are kept.
    std::ofstream(user) << "uncompress\nuncompress\t= unzip -qq %f -d %d  \n";
    EXPECT_EQ(uncompressTemplate(dir.string(), user), "unzip -qq %f -d %d  ");
    std::filesystem::remove_all(dir);
}

TEST(UnpackPacket, UnpacksAZipIntoTheDirectoryAndReportsAFailure) {
    auto dir = std::filesystem::temp_directory_path() / ("unpack-zip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "src");
    std::ofstream(dir / "src" / "AREAS") << "1\tg\tu\n";
    std::string zip = (dir / "p k.zip").string();
    // zip -j stores AREAS without its directory, and the blank in "p k.zip" must survive as one
    // word.
    ASSERT_TRUE(
        runCommandLine(expandTemplate("zip -q -j %f %d/AREAS", zip, (dir / "src").string(), ""), "/").ok());
    {
        auto tmp = TempDirectory::create(dir.string());
        ASSERT_TRUE(tmp.ok());
        // owner_all is mode 0700, the mode mkdtemp gives.
        EXPECT_EQ(std::filesystem::status(tmp->path()).permissions(), std::filesystem::perms::owner_all)
            << "the work directory is private";
        EXPECT_TRUE(looksLikeZip(zip));
        ASSERT_TRUE(unpackPacket(kDefaultUncompress, zip, tmp->path()).ok());
        EXPECT_TRUE(std::filesystem::exists(tmp->path() + "/AREAS"));
        // This file starts with the zip signature, so it passes looksLikeZip, but unzip rejects
        // it.
        std::ofstream(dir / "bad.zip") << "PK\x03\x04 not really";
        Status s = unpackPacket(kDefaultUncompress, (dir / "bad.zip").string(), tmp->path());
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.message().find("does not unpack"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quib

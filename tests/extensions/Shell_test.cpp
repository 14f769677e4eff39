#include "extensions/FolderExtensions.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using pemtrix::extensions::Shell;

// Puts a recording program named "Open" first on the search path: it writes the number of its
// arguments and each argument on its own line, NUL-separated.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() : oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        log = dir.path() / "log";
        const fs::path open = dir.path() / "Open";
        std::ofstream(open) << "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" >> '" << log.string() << "'\n";
        fs::permissions(open, fs::perms::owner_all);
        setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
    }
    ~ShellTest() override { setenv("PATH", oldPath.c_str(), 1); }

    std::vector<std::string> Recorded() const
    {
        std::ifstream in(log, std::ios::binary);
        std::vector<std::string> out;
        std::string item;
        while (std::getline(in, item, '\0')) out.push_back(item);
        return out;
    }

    tbtools::TempDir dir;
    std::string oldPath;
    fs::path log;
};

TEST_F(ShellTest, TheAddressArrivesAsOneUntouchedArgument)
{
    const std::string marker = (dir.path() / "pwned").string();
    const std::string kAddresses[] = {
        "https://example.com/?a=1&b=2",
        "https://example.com/;touch " + marker,
        "https://example.com/$(touch " + marker + ")",
        "https://example.com/\"quoted\" and blank",
        "https://example.com/`touch " + marker + "`|x",
        // Each ends a single-quoted word: an opener run as sh -c "Open '<address>'" would run touch.
        "https://example.com/x'; touch " + marker + "; echo '",
        "https://example.com/x'$(touch " + marker + ")'",
    };
    for (const auto& address : kAddresses) {
        fs::remove(log);
        Shell::OpenProcessNoWait("Open", address);
        EXPECT_EQ(Recorded(), (std::vector<std::string>{"1", address}));
    }
    EXPECT_FALSE(fs::exists(marker)) << "nothing else ran";
}

TEST_F(ShellTest, AnAddressThatLooksLikeAnOptionIsNotPassed)
{
    Shell::OpenProcessNoWait("Open", "-a Calculator");
    Shell::OpenProcessNoWait("Open", "--help");
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(ShellTest, AMissingProgramHasNoEffect)
{
    Shell::OpenProcessNoWait("NoSuchOpenerHere", "https://example.com/");
    Shell::OpenProcessNoWait("", "https://example.com/");
    EXPECT_TRUE(Recorded().empty());
}

}  // namespace

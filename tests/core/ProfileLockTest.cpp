// The profile's lock between two holders that stand for two processes (flock() locks
// belong to the open file, so two lock objects of one process exclude each other too).
#include "core/uProfileLock.h"

#include "support/TTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;

class ProfileLock : public ::testing::Test {
protected:
    test::TTempFolder folder;
    std::string Path() const { return folder.File("profile/quillmarsh.lock"); }
};

// A second holder waits the bound out, running the events between its tries, and then
// names the process that has the profile.
TEST_F(ProfileLock, ASecondHolderWaitsItsBoundAndNamesTheHolder) {
    TProfileLock first(Path()), second(Path());
    int firstHolds = 0;
    const auto held = first.Acquire({}, 1s, [&] { ++firstHolds; });
    EXPECT_EQ(firstHolds, 1);
    struct stat info {};
    ASSERT_EQ(::stat(Path().c_str(), &info), 0); // its folder made for it
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(first.HolderPid(), static_cast<long>(::getpid()));

    int between = 0;
    const auto started = std::chrono::steady_clock::now();
    try {
        auto never = second.Acquire([&] { ++between; }, 300ms, [] { FAIL() << "not held"; });
        FAIL() << "the second holder got the lock";
    } catch (const EProfileBusy& busy) {
        const std::string text = busy.what();
        EXPECT_NE(text.find("Another process (process id " + std::to_string(::getpid()) +
                            ") is using this profile"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("after 300 ms"), std::string::npos) << text;
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_GT(between, 1);
    EXPECT_FALSE(second.Held());
}

// Holds nest within one holder: only the last one's end lets another holder in, and only
// the outermost hold reads the profile again.
TEST_F(ProfileLock, HoldsNestAndTheLastEndLetsOthersIn) {
    TProfileLock mine(Path()), other(Path());
    int reloads = 0;
    auto outer = mine.Acquire({}, 1s, [&] { ++reloads; });
    {
        auto inner = mine.Acquire({}, 1s, [&] { ++reloads; });
        EXPECT_EQ(reloads, 1);
    }
    EXPECT_TRUE(mine.Held());
    EXPECT_THROW((void)other.Acquire({}, 50ms), EProfileBusy);
    outer.Release();
    EXPECT_FALSE(mine.Held());
    auto taken = other.Acquire({}, 50ms, [&] { ++reloads; });
    EXPECT_TRUE(other.Held());
    EXPECT_EQ(reloads, 2);
}

// What runs between the tries may end the wait (Stop); the lock is then not held.
TEST_F(ProfileLock, AnExceptionBetweenTriesEndsTheWait) {
    struct TStopped {};
    TProfileLock first(Path()), second(Path());
    const auto held = first.Acquire({}, 1s);
    EXPECT_THROW((void)second.Acquire([] { throw TStopped(); }, 10s), TStopped);
    EXPECT_FALSE(second.Held());
}

} // namespace
} // namespace qm

// The window lock's password hash: what opens the lock and what does not.
#include "config/uLockPassword.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qm;

namespace {

// The program's cost takes tens of milliseconds a hash, and seconds on a loaded machine; the
// cases hash at a low one, which the stored form names like any other.
const TLockPasswordCost kLowCost{.LogN = 10};

} // namespace

TEST(LockPassword, OnlyTheExactPasswordOpensTheHash) {
    const std::string held = HashLockPassword("Open Sesame", kLowCost);
    EXPECT_TRUE(held.starts_with("$scrypt$ln=10,r=8,p=1$")) << held;
    EXPECT_TRUE(IsLockPasswordHash(held));
    EXPECT_EQ(held.find("Open Sesame"), std::string::npos);
    EXPECT_NE(HashLockPassword("Open Sesame", kLowCost), held); // a fresh salt each time
    struct {
        const char* entered;
        bool opens;
    } cases[] = {
        {"Open Sesame", true}, {"open sesame", false}, {"Open Sesame ", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(LockPasswordMatches(held, c.entered), c.opens) << c.entered;
    // A password held in clear (not saved since it was read from an older file).
    EXPECT_TRUE(LockPasswordMatches("Clear", "Clear"));
    EXPECT_FALSE(LockPasswordMatches("Clear", "clear"));
    // With the lock on and no password, an empty entry opens the window.
    EXPECT_EQ(HashLockPassword(""), "");
    EXPECT_TRUE(LockPasswordMatches("", ""));
}

TEST(LockPassword, ABrokenOrCostlyHashOpensNothing) {
    const std::string good = HashLockPassword("pw", kLowCost);
    const std::string tail = good.substr(good.find("$", 8));
    for (const std::string& held :
         std::vector<std::string>{std::string("$scrypt$"), std::string("$scrypt$ln=15,r=8,p=1$"),
                                  "$scrypt$ln=30,r=8,p=1" + tail, "$scrypt$ln=15,r=99,p=1" + tail,
                                  "$scrypt$ln=15,r=8,p=9" + tail, "$scrypt$ln=0,r=8,p=1" + tail,
                                  good.substr(0, good.size() - 4), good + "AAAA",
                                  std::string("$scrypt$ln=15,r=8,p=1$!!!!$????")}) {
        EXPECT_FALSE(LockPasswordMatches(held, "pw")) << held;
        EXPECT_FALSE(LockPasswordMatches(held, "")) << held;
    }
}

// What the program stores: the default cost, a single hash of it.
TEST(LockPassword, TheProgramHashesAtItsOwnCost) {
    const std::string held = HashLockPassword("pw");
    EXPECT_TRUE(held.starts_with("$scrypt$ln=15,r=8,p=1$")) << held;
}

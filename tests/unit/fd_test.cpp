/*
 * Tests Fd, which owns one POSIX descriptor. It closes the descriptor on destruction, on reset and
 * when move-assigned over, and hands it back open on release. The descriptors are the two ends of
 * a pipe, and is_open relies on fcntl F_GETFD failing for a closed descriptor.
 */
#include "base/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace dorvexa {
namespace {

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Two fresh descriptors (a pipe's ends), each owned by the test unless handed on.
std::pair<int, int> two_descriptors() {
    int ends[2] = {-1, -1};
    // O_CLOEXEC keeps the test's descriptors from passing into any child process.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {ends[0], ends[1]};
}

TEST(Fd, ClosesWhatItOwnsOnceAndOnlyThat) {
    const auto [a, b] = two_descriptors();
    {
        Fd owner(a);
        EXPECT_TRUE(owner.valid());
        EXPECT_EQ(owner.get(), a);
    }
    EXPECT_FALSE(is_open(a));
    // Only the owned end is closed; the other end stays open for the test to close itself.
    EXPECT_TRUE(is_open(b));
    ::close(b);
}

TEST(Fd, ReleaseHandsTheDescriptorOverOpen) {
    const auto [a, b] = two_descriptors();
    int released = -1;
    {
        Fd owner(a);
        released = owner.release();
        EXPECT_FALSE(owner.valid());
    }
    EXPECT_EQ(released, a);
    EXPECT_TRUE(is_open(a));
    ::close(a);
    ::close(b);
}

TEST(Fd, ResetClosesTheOldAndKeepsTheNew) {
    const auto [a, b] = two_descriptors();
    Fd owner(a);
    owner.reset(b);
    EXPECT_FALSE(is_open(a));
    EXPECT_TRUE(is_open(b));
    // Resetting to the descriptor already held must not close it.
    owner.reset(b);  // the same descriptor again: still owned, not closed
    EXPECT_TRUE(is_open(b));
    owner.reset();
    EXPECT_FALSE(is_open(b));
    EXPECT_FALSE(owner.valid());
}

TEST(Fd, MovingPassesOwnershipAndAssignmentClosesTheTarget) {
    const auto [a, b] = two_descriptors();
    Fd first(a);
    Fd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), a);

    Fd third(b);
    third = std::move(second);
    // Move assignment closes the descriptor the target held before taking the new one.
    EXPECT_FALSE(is_open(b));
    EXPECT_TRUE(is_open(a));
    EXPECT_EQ(third.get(), a);
    EXPECT_FALSE(second.valid());
}

}  // namespace
}  // namespace dorvexa

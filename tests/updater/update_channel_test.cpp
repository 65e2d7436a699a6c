/*
 * Checks the channel that carries messages from a worker to its reader: order, waiting and
 * non-waiting reads, and what each end sees when the other is gone.
 */
#include "updater/update_channel.h"

#include <gtest/gtest.h>

#include <thread>

namespace kinora {
namespace {

TEST(UpdateChannel, FirstInFirstOutThenClosed) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(receiver.take_all().empty());
    EXPECT_FALSE(receiver.closed());
    // The thread owns the sender, so its end destroys it and closes the channel; otherwise the
    // receive loop below would wait forever.
    std::thread worker([s = std::move(sender)]() mutable {
        for (int i = 1; i <= 1000; ++i) s.send(i);
    });
    int expected = 1;
    while (std::optional<int> m = receiver.receive()) EXPECT_EQ(*m, expected++);
    // One more than the last number, 1000, so none was lost.
    EXPECT_EQ(expected, 1001);
    EXPECT_TRUE(receiver.closed());
    EXPECT_FALSE(receiver.receive());
    worker.join();
}

TEST(UpdateChannel, TakeAllDoesNotWaitAndKeepsOrder) {
    auto [sender, receiver] = make_channel<int>();
    sender.send(1);
    sender.send(2);
    EXPECT_EQ(receiver.take_all(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(receiver.take_all().empty());
    sender.send(3);
    EXPECT_EQ(receiver.take_all(), (std::vector<int>{3}));
}

TEST(UpdateChannel, SendingToADroppedReceiverFailsQuietly) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(sender.send(1));
    { Receiver<int> gone = std::move(receiver); }
    EXPECT_FALSE(sender.send(2));
}

}  // namespace
}  // namespace kinora

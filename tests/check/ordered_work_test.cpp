#include "check/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <vector>

namespace velmar {
namespace {

struct Item {
    std::size_t index;
};

class RunInOrder : public testing::TestWithParam<unsigned> {};

TEST_P(RunInOrder, CommitsEveryItemInOrder) {
    std::vector<std::size_t> committed;
    runInOrder<Item>(
        200, GetParam(), 8,
        [](std::size_t i) {
            // Later items finish first now and then.
            if (i % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return Item{i};
        },
        [&](Item& item) {
            committed.push_back(item.index);
            return true;
        });
    ASSERT_EQ(committed.size(), 200u);
    for (std::size_t i = 0; i < committed.size(); ++i)
        EXPECT_EQ(committed[i], i);
}

TEST_P(RunInOrder, StopsAtTheFailingItemAndDiscardsWhatWasMadeAfterIt) {
    std::vector<std::size_t> committed;
    std::atomic<std::size_t> made = 0;
    std::atomic<std::size_t> discarded = 0;
    std::atomic<std::size_t> highest = 0;
    runInOrder<Item>(
        1000, GetParam(), 6,
        [&](std::size_t i) {
            ++made;
            std::size_t seen = highest;
            while (i > seen && !highest.compare_exchange_weak(seen, i)) {
            }
            return Item{i};
        },
        [&](Item& item) {
            committed.push_back(item.index);
            return item.index != 10;
        },
        [&](Item&) { ++discarded; });
    EXPECT_EQ(committed.size(), 11u);
    EXPECT_EQ(committed.back(), 10u);
    // Nothing far past the failure was started, and all that was made is accounted for.
    EXPECT_LT(highest.load(), 10u + 6u + GetParam() + 1);
    EXPECT_EQ(made.load(), committed.size() + discarded.load());
}

// A throw in the work (no memory for a large text) reaches the consumer at its item, after all
// the items before it; the threads still at work are joined as the consumer leaves.
TEST_P(RunInOrder, ThrowInTheWorkReachesTheConsumerAtItsItem) {
    std::vector<std::size_t> handedOut;
    {
        InOrder<Item> results(200, GetParam(), 4, [](std::size_t i) {
            if (i == 30)
                throw std::bad_alloc();
            return Item{i};
        });
        EXPECT_THROW(while (!results.atEnd()) handedOut.push_back(results.next().index),
                     std::bad_alloc);
    }
    ASSERT_EQ(handedOut.size(), 30u);
    EXPECT_EQ(handedOut.back(), 29u);
}

INSTANTIATE_TEST_SUITE_P(Threads, RunInOrder, testing::Values(1u, 2u, 8u));

} // namespace
} // namespace velmar

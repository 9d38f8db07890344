/*
 * Checks that work spread over threads runs each item once, stays within a shared budget of
 * threads and gives its places back, also when an item throws. The two table tests drive runEach
 * from rows and follow it through a Running counter and atomic counts, whose totals they judge
 * after runEach has returned. The WorkerGroup tests take threads from a ThreadBudget directly and
 * look at what start, join and the destructor do with the places. The last test narrows the
 * affinity around a single call of usableProcessors and then restores it.
 */
#include "catalogue/worker_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace velmar {
namespace {

// How many tasks run at once, and the most that ever did.
class Running {
public:
    // Uses the number its own increment returned, not a second read of the counter: two tasks
    // entering together get 1 and 2, so the peak reaches 2.
    void enter() {
        const int now = ++running_;
        int seen = peak_;
        // A failed exchange loads the current peak into seen. With now at 3 and a peak of 2, a
        // rival that stores 4 first makes seen 4, and the loop ends without lowering the peak.
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        // Long enough for the others to start beside this one.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void leave() { --running_; }
    int now() const { return running_; }
    int peak() const { return peak_; }

private:
    std::atomic<int> running_{0};
    std::atomic<int> peak_{0};
};

struct BudgetCase {
    const char* name;
    unsigned limit;       // of the budget
    unsigned threads;     // asked of runEach, the caller's included
    std::size_t count;    // items
    unsigned nested;      // threads asked by each item for items of its own; 0: none
    unsigned mostRunning; // tasks at once at most: the caller and the budget's threads
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BudgetCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const BudgetCase& row, std::ostream* os) {
    *os << row.name;
}

class WorkerBudget : public testing::TestWithParam<BudgetCase> {};

TEST_P(WorkerBudget, RunsEveryItemOnceAndNeverMoreThreadsThanTheBudget) {
    const BudgetCase& row = GetParam();
    ThreadBudget budget(row.limit);
    Running running;
    // One counter for each leaf: 12 items with 4 nested ones need 48. A plain row has nested 0 and
    // still needs count slots, hence the max.
    std::vector<std::atomic<int>> done(row.count * std::max(1u, row.nested));
    const auto leaf = [&](std::size_t slot) {
        running.enter();
        ++done[slot];
        running.leave();
    };
    runEach(
        row.count, row.threads,
        [&](std::size_t item) {
            if (row.nested == 0)
                return leaf(item);
            // The item's own thread waits for its items as the budget's threads do: it counts.
            running.enter();
            // Left before the inner runEach, because this same thread takes part there and enters
            // again with each leaf; staying in would count it twice.
            running.leave();
            // Item 2 of a row with 4 nested ones fills slots 8 to 11, so no two items share a
            // slot. The inner call draws on the same budget as the outer one.
            runEach(
                row.nested, row.nested, [&](std::size_t inner) { leaf(item * row.nested + inner); },
                budget);
        },
        budget);
    EXPECT_EQ(running.now(), 0);
    EXPECT_LE(running.peak(), int(row.mostRunning));
    EXPECT_EQ(budget.free(), row.limit);
    // Exactly 1 catches both an item left out and an item handed to two threads.
    for (std::size_t slot = 0; slot < done.size(); ++slot)
        EXPECT_EQ(done[slot].load(), 1) << "item " << slot;
}

// The last number follows from the others: 16 threads asked of a budget of 3 give the caller and 3
// more, so 4; 2 items keep at most 2 threads busy, whatever the budget.
INSTANTIATE_TEST_SUITE_P(Table, WorkerBudget,
                         testing::Values(BudgetCase{"FewerAskedThanTheBudget", 8, 3, 40, 0, 3},
                                         BudgetCase{"MoreAskedThanTheBudget", 3, 16, 40, 0, 4},
                                         BudgetCase{"OneThreadIsTheCallerAlone", 8, 1, 10, 0, 1},
                                         BudgetCase{"FewerItemsThanThreads", 8, 8, 2, 0, 2},
                                         BudgetCase{"NestedTakesWhatIsFree", 3, 4, 12, 4, 4},
                                         BudgetCase{"NestedInABudgetOfOne", 1, 4, 6, 3, 2}),
                         [](const testing::TestParamInfo<BudgetCase>& info) {
                             return info.param.name;
                         });

struct ThrowCase {
    const char* name;
    unsigned threads;
    std::size_t count;
    // Index of the item that throws, from 0.
    std::size_t throwing;
    // Items begun: with the caller alone, none after the one that threw.
    std::size_t mostBegun;
};

void PrintTo(const ThrowCase& row, std::ostream* os) {
    *os << row.name;
}

class WorkerThrow : public testing::TestWithParam<ThrowCase> {};

TEST_P(WorkerThrow, ReachesTheCallerOnceEveryThreadHasStopped) {
    const ThrowCase& row = GetParam();
    ThreadBudget budget(4);
    Running running;
    std::atomic<std::size_t> begun{0};
    EXPECT_THROW(runEach(
                     row.count, row.threads,
                     [&](std::size_t item) {
                         ++begun;
                         running.enter();
                         running.leave();
                         // leave() has run by now, so the throw itself leaves no count behind; a
                         // count above 0 after runEach would mean a thread still at work.
                         if (item == row.throwing)
                             throw std::bad_alloc();
                     },
                     budget),
                 std::bad_alloc);
    EXPECT_EQ(running.now(), 0);
    EXPECT_EQ(budget.free(), 4u);
    EXPECT_LE(begun.load(), row.mostBegun);
    // Rests on items being taken in ascending order: once item 3 has thrown, items 0 to 3 have
    // begun, which makes at least 4.
    EXPECT_GT(begun.load(), row.throwing);
}

INSTANTIATE_TEST_SUITE_P(Table, WorkerThrow,
                         testing::Values(ThrowCase{"OnTheCallerAlone", 1, 50, 3, 4},
                                         ThrowCase{"OnAnyOfSeveralThreads", 4, 50, 3, 50},
                                         ThrowCase{"OnTheLastItem", 4, 8, 7, 8}),
                         [](const testing::TestParamInfo<ThrowCase>& info) {
                             return info.param.name;
                         });

TEST(WorkerGroup, TakesOnlyWhatIsFreeGivesItBackAndJoinsWhenItGoes) {
    ThreadBudget budget(3);
    std::atomic<int> finished{0};
    // The threads hold their places until the gate opens.
    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    // Several threads wait for the one promise, so the gate is a shared_future, held by value.
    const auto body = [&finished, gate] {
        gate.wait();
        ++finished;
    };
    {
        WorkerGroup first(budget);
        // start returns how many threads it got. Two of the 3 places go here, so the next group
        // asks for 5 and gets 1, then asks for 1 and gets none.
        EXPECT_EQ(first.start(2, body), 2u);
        WorkerGroup second(budget);
        EXPECT_EQ(second.start(5, body), 1u);
        EXPECT_EQ(second.start(1, body), 0u);
        EXPECT_EQ(budget.free(), 0u);
        // Must come before any join, as the threads wait at the gate. The checks above are EXPECT
        // and not ASSERT for the same reason: an early return would destroy the groups with the
        // gate still shut.
        open.set_value();
        second.join();
        // Just the one thread of `second` is sure to have finished; the two of `first` may still
        // be on their way.
        EXPECT_GE(finished.load(), 1);
        // `first` goes without join(): its threads are joined all the same.
    }
    EXPECT_EQ(finished.load(), 3);
    EXPECT_EQ(budget.free(), 3u);
}

TEST(WorkerGroup, JoinThrowsWhatTheFirstThreadThrew) {
    ThreadBudget budget(2);
    WorkerGroup group(budget);
    ASSERT_EQ(group.start(2, [] { throw std::runtime_error("worker"); }), 2u);
    EXPECT_THROW(group.join(), std::runtime_error);
    EXPECT_EQ(group.size(), 0u);
    // Thrown once: the group can be used again.
    EXPECT_NO_THROW(group.join());
    EXPECT_EQ(budget.free(), 2u);
}

// A process held to one processor runs one thread at a time, however many the machine has.
TEST(UsableProcessors, FollowTheAffinity) {
#if defined(_WIN32)
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    // Keeps the lowest set bit: for a mask of binary 1100, adding 1 to the complement gives a
    // number ending in 0100, and the two share just that bit.
    const DWORD_PTR one = process & (~process + 1);
    if (!SetProcessAffinityMask(GetCurrentProcess(), one))
        GTEST_SKIP() << "the affinity cannot be set here";
    const unsigned usable = usableProcessors();
    // Restored before the check, so that later tests have all their processors back whatever the
    // result.
    SetProcessAffinityMask(GetCurrentProcess(), process);
    EXPECT_EQ(usable, 1u);
#elif defined(__linux__)
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    // Processor 0 may be closed to this process, and Linux refuses a mask without a permitted
    // processor, so the first one allowed is looked up.
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = usableProcessors();
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(usable, 1u);
#else
    GTEST_SKIP() << "no affinity to set on this system";
#endif
}

} // namespace
} // namespace velmar

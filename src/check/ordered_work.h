#pragma once

#include "catalogue/worker_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velmar {

// Makes the results of `work` for the items 0 to count - 1 on several threads and hands them out
// strictly in item order to the thread that calls next(), which may do with each what it must
// in its own loop. At most `window` results are made ahead of the one handed out last, so
// memory does not grow with the count. A throw in `work` is thrown again by the next() that
// would have handed out that item's result. The threads, up to `threads` of them as far as
// `budget` has places free, are stopped and joined when the object goes; results made and not
// handed out are then dropped.
template <typename Result> class InOrder {
public:
    InOrder(std::size_t count, unsigned threads, std::size_t window,
            std::function<Result(std::size_t)> work,
            ThreadBudget& budget = ThreadBudget::processors())
        : count_(count), window_(std::max<std::size_t>(window, std::max(1u, threads))),
          work_(std::move(work)), ready_(threads > 1 && count > 1 ? window_ : 0), pool_(budget) {
        // With no thread started, next() makes each result itself.
        if (!ready_.empty())
            pool_.start(unsigned(std::min<std::size_t>(threads, count)), [this] { serve(); });
    }
    ~InOrder() { stop(); }
    InOrder(const InOrder&) = delete;
    InOrder& operator=(const InOrder&) = delete;

    bool atEnd() const { return nextToHandOut_ >= count_; }

    // The result of the next item; call only before atEnd().
    Result next() {
        const std::size_t item = nextToHandOut_;
        if (pool_.size() == 0) {
            ++nextToHandOut_;
            return work_(item);
        }
        std::unique_lock lock(mutex_);
        resultReady_.wait(lock, [&] { return ready_[item % window_].has_value(); });
        Slot slot = std::move(*ready_[item % window_]);
        ready_[item % window_].reset();
        ++nextToHandOut_;
        roomFreed_.notify_one();
        lock.unlock();
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(*slot.result);
    }

    // Starts no further item, waits for those in hand and gives each result made and not
    // handed out to `discard`, in no particular order.
    void stop(const std::function<void(Result&)>& discard = {}) {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        roomFreed_.notify_all();
        // serve() keeps every throw of `work` for next().
        pool_.joinAll();
        for (std::optional<Slot>& waiting : ready_) {
            if (waiting && waiting->result && discard)
                discard(*waiting->result);
            waiting.reset();
        }
        nextToHandOut_ = count_;
    }

private:
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            roomFreed_.wait(lock, [&] {
                return stopped_ || nextToStart_ >= count_ ||
                       nextToStart_ < nextToHandOut_ + window_;
            });
            if (stopped_ || nextToStart_ >= count_)
                return;
            const std::size_t item = nextToStart_++;
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(work_(item));
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            ready_[item % window_] = std::move(slot);
            if (item == nextToHandOut_)
                resultReady_.notify_one();
        }
    }

    const std::size_t count_;
    const std::size_t window_;
    const std::function<Result(std::size_t)> work_;
    std::mutex mutex_;
    // Workers wait for room in the window, the consumer for the next result: two conditions,
    // so that each event wakes only a thread that can act on it.
    std::condition_variable roomFreed_;
    std::condition_variable resultReady_;
    std::vector<std::optional<Slot>> ready_;
    std::size_t nextToStart_ = 0;
    std::size_t nextToHandOut_ = 0; // written by the consumer under the lock
    bool stopped_ = false;
    WorkerGroup pool_;
};

// Runs `work` for the items 0 to count - 1 on several threads and hands each result to `commit`
// on the calling thread, strictly in item order. When `commit` returns false nothing more is
// committed, no further item is started, and the results still in flight are dropped: the
// effect is that of the same loop run in order and stopped there. Results that were made but
// never committed go to `discard`, so that their side effects can be undone.
//
// At most `window` results wait for their turn, so memory does not grow with the count.
//
// A throw in `work` or in `commit` is thrown again here once every thread has stopped, and
// what was made and not committed has gone to `discard` as well.
template <typename Result>
void runInOrder(std::size_t count, unsigned threads, std::size_t window,
                const std::function<Result(std::size_t)>& work,
                const std::function<bool(Result&)>& commit,
                const std::function<void(Result&)>& discard = {}) {
    InOrder<Result> results(count, threads, window, work);
    while (!results.atEnd()) {
        std::optional<Result> result;
        try {
            result.emplace(results.next());
            if (!commit(*result)) {
                results.stop(discard);
                return;
            }
        } catch (...) {
            if (result && discard)
                discard(*result);
            results.stop(discard);
            throw;
        }
    }
}

} // namespace velmar

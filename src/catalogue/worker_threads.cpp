#include "catalogue/worker_threads.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace velmar {

ThreadBudget::ThreadBudget(unsigned limit) : limit_(std::max(1u, limit)) {}

ThreadBudget& ThreadBudget::processors() {
    static ThreadBudget budget(usableProcessors());
    return budget;
}

ThreadBudget& ThreadBudget::diskWaits() {
    // Freeing a deleted file mostly waits for the disk: a file system mounted with "discard"
    // hands its blocks back to the device at the last close, and waits for that. Such threads
    // hardly use a processor, so they do not take from the processors' budget, and more of them
    // than there are cores overlap those waits: 2,700 files of 200 KB went in 0.35 s on 8
    // threads, 0.28 s on 32.
    static ThreadBudget budget(std::clamp(2 * usableProcessors(), 8u, 32u));
    return budget;
}

unsigned ThreadBudget::free() const {
    return limit_ - std::min(limit_, used_.load());
}

unsigned ThreadBudget::take(unsigned wanted) {
    unsigned used = used_.load();
    unsigned taken = 0;
    do {
        taken = std::min(wanted, limit_ - std::min(limit_, used));
    } while (taken > 0 && !used_.compare_exchange_weak(used, used + taken));
    return taken;
}

void ThreadBudget::giveBack(unsigned places) {
    used_ -= places;
}

WorkerGroup::WorkerGroup(ThreadBudget& budget) : budget_(budget) {}

WorkerGroup::~WorkerGroup() {
    joinAll();
}

unsigned WorkerGroup::start(unsigned wanted, const std::function<void()>& body) {
    const unsigned places = budget_.take(wanted);
    if (places == 0)
        return 0;
    const auto shared = std::make_shared<const std::function<void()>>(body);
    unsigned started = 0;
    try {
        threads_.reserve(threads_.size() + places);
        for (; started < places; ++started) {
            threads_.emplace_back([this, shared] {
                try {
                    (*shared)();
                } catch (...) {
                    std::lock_guard lock(mutex_);
                    if (!error_)
                        error_ = std::current_exception();
                }
                budget_.giveBack(1);
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the work goes to the threads that started, or to the caller.
    } catch (const std::bad_alloc&) {
    }
    budget_.giveBack(places - started);
    return started;
}

std::exception_ptr WorkerGroup::joinAll() noexcept {
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    std::lock_guard lock(mutex_);
    return std::exchange(error_, nullptr);
}

void WorkerGroup::join() {
    if (const std::exception_ptr error = joinAll())
        std::rethrow_exception(error);
}

void runEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
             ThreadBudget& budget) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto serve = [&] {
        while (!stopped) {
            const std::size_t item = next++;
            if (item >= count)
                return;
            try {
                task(item);
            } catch (...) {
                stopped = true;
                throw;
            }
        }
    };
    WorkerGroup group(budget);
    if (threads > 1 && count > 1)
        group.start(unsigned(std::min<std::size_t>(threads, count) - 1), serve);
    std::exception_ptr error;
    try {
        serve();
    } catch (...) {
        error = std::current_exception();
    }
    // The caller's own throw counts first: by then the workers' throws, if any, came after.
    const std::exception_ptr workers = group.joinAll();
    if (!error)
        error = workers;
    if (error)
        std::rethrow_exception(error);
}

} // namespace velmar

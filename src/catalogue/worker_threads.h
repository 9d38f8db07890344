#pragma once

// Every thread that Velmar starts for its work comes from here. A budget says how many may run
// at once; taking from it never waits, and what finds no place free is done by the thread that
// asked. So work started inside other work (the parts of a large file inside the worker that
// converts it) takes the places that are free and otherwise runs on its own thread: the process
// never runs more workers than it may run on at once, and no worker waits for another's place.
//
//     runEach(parts.size(), unsigned(parts.size()), [&](std::size_t k) { walk(parts[k]); });

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmar {

// How many threads the process may run at once: the processors that its affinity lets it run
// on (`taskset`, `start /affinity`), at least 1.
unsigned usableProcessors();

class ThreadBudget {
public:
    explicit ThreadBudget(unsigned limit);
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    // The budget of the whole process for work that keeps a processor busy: as many threads as
    // it may run on, read once.
    static ThreadBudget& processors();
    // The budget of the whole process for threads that mostly wait for the disk.
    static ThreadBudget& diskWaits();

    unsigned limit() const { return limit_; }
    // The places free now; others may take them a moment later.
    unsigned free() const;
    // Takes up to `wanted` places, as many as are free, and says how many it took.
    unsigned take(unsigned wanted);
    void giveBack(unsigned places);

private:
    const unsigned limit_;
    std::atomic<unsigned> used_{0};
};

// Threads started out of a budget, each holding its place until its work returns. They are
// joined by join() or when the group goes, however the code that owns the group is left.
class WorkerGroup {
public:
    explicit WorkerGroup(ThreadBudget& budget = ThreadBudget::processors());
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Starts `body` on up to `wanted` more threads, as many as the budget has places free and
    // the system gives, and says how many started. With none, the caller does the work itself.
    unsigned start(unsigned wanted, const std::function<void()>& body);
    // The threads started and not yet joined.
    std::size_t size() const { return threads_.size(); }
    // Waits for every thread and throws again what the first to throw threw.
    void join();
    // The same, handing back the first throw rather than throwing it.
    std::exception_ptr joinAll() noexcept;

private:
    ThreadBudget& budget_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

// Runs `task` for the items 0 to count - 1, on the calling thread and on as many more as the
// budget has free, `threads` in all at most; each thread takes the next item not yet taken.
// Returns when every thread has stopped. The first throw of a task stops the items not yet
// begun and is thrown again here.
void runEach(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
             ThreadBudget& budget = ThreadBudget::processors());

} // namespace velmar

#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmar {

// Runs `work` for the items 0 to count - 1 on several threads and hands each result to `commit`
// on the calling thread, strictly in item order. When `commit` returns false nothing more is
// committed, no further item is started, and the results still in flight are dropped: the
// effect is that of the same loop run in order and stopped there. Results that were made but
// never committed go to `discard`, so that their side effects can be undone.
//
// At most `window` results wait for their turn, so memory does not grow with the count.
template <typename Result>
void runInOrder(std::size_t count, unsigned threads, std::size_t window,
                const std::function<Result(std::size_t)>& work,
                const std::function<bool(Result&)>& commit,
                const std::function<void(Result&)>& discard = {}) {
    threads = std::max(1u, threads);
    window = std::max<std::size_t>(window, threads);
    if (threads == 1 || count <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            Result result = work(i);
            if (!commit(result))
                return;
        }
        return;
    }

    std::mutex mutex;
    // Workers wait for room in the window, the calling thread for the next result: two
    // conditions, so that each event wakes only a thread that can act on it.
    std::condition_variable roomFreed;
    std::condition_variable resultReady;
    std::vector<std::optional<Result>> ready(window);
    std::size_t nextToStart = 0;
    std::size_t nextToCommit = 0;
    bool stopped = false;

    auto worker = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            roomFreed.wait(lock, [&] {
                return stopped || nextToStart >= count || nextToStart < nextToCommit + window;
            });
            if (stopped || nextToStart >= count)
                return;
            const std::size_t item = nextToStart++;
            lock.unlock();
            Result result = work(item);
            lock.lock();
            const bool awaited = item == nextToCommit;
            ready[item % window] = std::move(result);
            if (awaited)
                resultReady.notify_one();
        }
    };

    std::vector<std::thread> pool;
    const unsigned started = unsigned(std::min<std::size_t>(threads, count));
    pool.reserve(started);
    for (unsigned t = 0; t < started; ++t)
        pool.emplace_back(worker);

    {
        std::unique_lock lock(mutex);
        while (nextToCommit < count) {
            resultReady.wait(lock, [&] { return ready[nextToCommit % window].has_value(); });
            Result result = std::move(*ready[nextToCommit % window]);
            ready[nextToCommit % window].reset();
            lock.unlock();
            const bool goOn = commit(result);
            lock.lock();
            if (!goOn) {
                stopped = true;
                roomFreed.notify_all();
                break;
            }
            ++nextToCommit;
            roomFreed.notify_one();
        }
    }
    for (std::thread& thread : pool)
        thread.join();
    for (std::optional<Result>& waiting : ready) {
        if (waiting && discard)
            discard(*waiting);
    }
}

} // namespace velmar

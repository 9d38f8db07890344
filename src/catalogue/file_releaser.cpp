#include "catalogue/file_releaser.h"

#include <algorithm>

#include <unistd.h>

namespace velmar {

FileReleaser::~FileReleaser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    threads_.joinAll();
    for (const int left : queue_)
        ::close(left);
}

void FileReleaser::release(int descriptor) {
    release(std::vector<int>{descriptor});
}

void FileReleaser::release(const std::vector<int>& descriptors) {
    if (descriptors.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.insert(queue_.end(), descriptors.begin(), descriptors.end());
        startThreads();
    }
    queued_.notify_all();
}

void FileReleaser::closeQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const int next = queue_.back();
        queue_.pop_back();
        lock.unlock();
        ::close(next);
        lock.lock();
    }
}

// Called with the mutex held.
void FileReleaser::startThreads() {
    // A thread for each file waiting, as far as the budget of threads that wait for the disk
    // goes; those started stay until the releaser goes.
    const std::size_t limit = ThreadBudget::diskWaits().limit();
    const std::size_t wanted = std::min(limit, queue_.size() + threads_.size());
    if (threads_.size() < wanted)
        threads_.start(unsigned(wanted - threads_.size()), [this] { closeQueued(); });
    // No thread to be had: the files are freed here and now.
    if (threads_.size() == 0) {
        for (const int descriptor : queue_)
            ::close(descriptor);
        queue_.clear();
    }
}

} // namespace velmar

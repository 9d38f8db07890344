#include "catalogue/file_releaser.h"

#include <QThread>

#include <algorithm>
#include <system_error>

#include <unistd.h>

namespace velmar {

FileReleaser::~FileReleaser() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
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

// Called with the mutex held.
void FileReleaser::startThreads() {
    // Freeing a file mostly waits for the disk: a file system mounted with "discard" hands its
    // blocks back to the device at the last close, and waits for that. More threads than cores
    // overlap those waits; 2,700 files of 200 KB went in 0.35 s on 8 threads, 0.28 s on 32.
    const auto wanted = std::min(std::size_t(std::clamp(QThread::idealThreadCount() * 2, 8, 32)),
                                 queue_.size() + threads_.size());
    try {
        while (threads_.size() < wanted) {
            threads_.emplace_back([this] {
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
            });
        }
    } catch (const std::system_error&) {
        // No thread to be had: the files are freed here and now.
        if (threads_.empty()) {
            for (const int descriptor : queue_)
                ::close(descriptor);
            queue_.clear();
        }
    }
}

} // namespace velmar

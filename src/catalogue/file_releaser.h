#pragma once

#include "catalogue/worker_threads.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace velmar {

// Closes files on threads of its own. A deleted file's pages and blocks are freed when the last
// descriptor of it closes, which is most of what deleting a large file costs; a file held open
// while it is deleted leaves that work to these threads, and its name is gone at once. Takes
// POSIX descriptors: LocalFileSystem deletes this way where the system frees a file at its last
// close (not on Windows).
class FileReleaser {
public:
    FileReleaser() = default;
    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;
    // Waits until every file handed over is closed.
    ~FileReleaser();

    void release(int descriptor);
    void release(const std::vector<int>& descriptors);

private:
    void startThreads();
    void closeQueued();

    std::mutex mutex_;
    std::condition_variable queued_;
    std::vector<int> queue_;
    bool stopping_ = false;
    // Last, so that its threads are joined before what they use goes.
    WorkerGroup threads_{ThreadBudget::diskWaits()};
};

} // namespace velmar

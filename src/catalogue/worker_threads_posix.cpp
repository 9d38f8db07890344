#include "catalogue/worker_threads.h"

#include <QThread>

#include <algorithm>

namespace velmar {

unsigned usableProcessors() {
    // On Linux Qt counts the processors of the affinity mask (sched_getaffinity), as taskset
    // sets it; std::thread::hardware_concurrency counts those of the machine.
    return unsigned(std::max(1, QThread::idealThreadCount()));
}

} // namespace velmar

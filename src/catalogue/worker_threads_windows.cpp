#include "catalogue/worker_threads.h"

#include <QThread>

#include <algorithm>
#include <bit>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace velmar {

unsigned usableProcessors() {
    // Qt counts the processors of the machine here; the process may be held to fewer of them
    // (start /affinity, or the parent's mask, which a process inherits).
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return unsigned(std::popcount(static_cast<unsigned long long>(process)));
    return unsigned(std::max(1, QThread::idealThreadCount()));
}

} // namespace velmar

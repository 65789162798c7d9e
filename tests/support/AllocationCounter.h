#pragma once

#include <ostream>

// What the calling thread did while a watch was armed: heap allocations and frees (every form of
// operator new and delete, and malloc, calloc, realloc and free), mutex and read-write lock
// acquisitions, and files opened. The test binary replaces those functions with counting
// pass-throughs; they count only on a thread whose watch is armed, so other tests are unaffected.
struct RealtimeCounts
{
    long allocations = 0;
    long frees = 0;
    long locks = 0;
    long fileOpens = 0;

    bool clean() const { return allocations == 0 && frees == 0 && locks == 0 && fileOpens == 0; }
};

inline std::ostream& operator<< (std::ostream& out, const RealtimeCounts& c)
{
    return out << c.allocations << " allocations, " << c.frees << " frees, " << c.locks << " locks, "
               << c.fileOpens << " file opens";
}

// False in sanitizer builds, whose runtimes own these functions: there nothing is counted.
bool realtimeWatchAvailable();

// Arms the calling thread from construction until stop() or destruction. Only the code between
// must run while armed: test assertions allocate.
class ScopedRealtimeWatch
{
public:
    ScopedRealtimeWatch();

    // Also counts apart the calls made directly from code in [codeBegin, codeEnd): one loaded
    // module, such as a hosted plug-in, told apart from its host running on the same thread.
    ScopedRealtimeWatch (const void* codeBegin, const void* codeEnd);
    ~ScopedRealtimeWatch();

    RealtimeCounts stop();

    // After stop(): the part of the counts whose direct caller lay in the code range.
    RealtimeCounts fromCodeRange() const { return ranged; }

    ScopedRealtimeWatch (const ScopedRealtimeWatch&) = delete;
    ScopedRealtimeWatch& operator= (const ScopedRealtimeWatch&) = delete;

private:
    bool running = true;
    RealtimeCounts ranged;
};

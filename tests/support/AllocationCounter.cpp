// Counting replacements of the heap, lock and file-open functions for the whole test binary.
// Each one passes straight through to the C library; it only counts, and only on a thread whose
// ScopedRealtimeWatch is armed. A replacement must never allocate, lock or open anything itself.

#undef _FORTIFY_SOURCE

#include "AllocationCounter.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 // The sanitizer runtimes intercept the same functions, so all the replacements below drop out of
 // such builds.
 #define QZ_REALTIME_WATCH 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  // The test sits in an #if of its own because a compiler without __has_feature could not parse
  // the expression, even behind a defined() check on the same line.
  #define QZ_REALTIME_WATCH 0
 #endif
#endif
#if ! defined(QZ_REALTIME_WATCH)
 #if defined(__GLIBC__)
  // The forwarding relies on glibc's own __libc_ entry points, so other C libraries get no
  // replacements.
  #define QZ_REALTIME_WATCH 1
 #else
  #define QZ_REALTIME_WATCH 0
 #endif
#endif

namespace
{
// Plain thread-locals of the executable: reading them never allocates or calls into the runtime.
thread_local bool armed = false;
thread_local long allocations = 0;
thread_local long frees = 0;
thread_local long locks = 0;
thread_local long fileOpens = 0;

// The code range whose direct calls are also counted apart, and those counts.
thread_local const char* rangeBegin = nullptr;
thread_local const char* rangeEnd = nullptr;
// Each of these is a subset of its total above: a call from inside the range raises both.
thread_local long rangedAllocations = 0;
thread_local long rangedFrees = 0;
thread_local long rangedLocks = 0;
thread_local long rangedFileOpens = 0;
} // namespace

// Where this is false, a watch still arms and stops but its counts stay zero, so a test must ask
// here before it reads anything into a zero.
bool realtimeWatchAvailable()
{
    return QZ_REALTIME_WATCH != 0;
}

ScopedRealtimeWatch::ScopedRealtimeWatch() : ScopedRealtimeWatch (nullptr, nullptr) {}

// The counters belong to the thread, not to this object, so a second watch started on the same
// thread wipes the first one's counts. With two null pointers the range is empty and the ranged
// counts stay zero.
ScopedRealtimeWatch::ScopedRealtimeWatch (const void* codeBegin, const void* codeEnd)
{
    allocations = frees = locks = fileOpens = 0;
    rangedAllocations = rangedFrees = rangedLocks = rangedFileOpens = 0;
    rangeBegin = static_cast<const char*> (codeBegin);
    rangeEnd = static_cast<const char*> (codeEnd);
    // Arming comes last, once the counters are zero and the range is in place.
    armed = true;
}

ScopedRealtimeWatch::~ScopedRealtimeWatch()
{
    // A watch that was already stopped must leave the thread alone: a later watch may be armed by
    // now, and a second stop() would disarm it.
    if (running)
        stop();
}

// Must run on the thread that constructed the watch, since any other thread would read and disarm
// its own thread-locals.
RealtimeCounts ScopedRealtimeWatch::stop()
{
    // Disarming comes first, so nothing done from here on is counted.
    armed = false;
    running = false;
    RealtimeCounts counts;
    counts.allocations = allocations;
    counts.frees = frees;
    counts.locks = locks;
    counts.fileOpens = fileOpens;
    // Kept in the object rather than returned, so fromCodeRange() still answers after another
    // watch has reset the thread's counters.
    ranged.allocations = rangedAllocations;
    ranged.frees = rangedFrees;
    ranged.locks = rangedLocks;
    ranged.fileOpens = rangedFileOpens;
    rangeBegin = rangeEnd = nullptr;
    return counts;
}

#if QZ_REALTIME_WATCH

 #include <dlfcn.h>
 #include <fcntl.h>
 #include <pthread.h>

// Declared by name instead of being looked up with next(): dlsym may itself allocate, and an
// allocator that needed dlsym to find its target could then call itself without end.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
}

namespace
{
// The next definition of `name` after ours, looked up once. No function-local static: its guard
// could take a lock, and this runs inside pthread_mutex_lock.
template <typename Function>
Function next (std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load (std::memory_order_acquire);
    if (function == nullptr)
    {
        // Two threads may both find the slot empty and both look the name up; they store the same
        // address, so the race does no harm.
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (function, std::memory_order_release);
    }
    return function;
}

// `caller` is the return address of the replaced function: the code that called it directly.
inline void countIf (long& counter, long& ranged, const void* caller) noexcept
{
    // Counting happens before the real call and ignores its result, so failed attempts count too.
    if (armed)
    {
        ++counter;
        // Half-open range: with 0x1000 to 0x2000, a return address of 0x1000 counts in both
        // counters, while 0x2000 counts only in the total.
        if (caller >= rangeBegin && caller < rangeEnd)
            ++ranged;
    }
}

 // A macro, because it must expand in the replacement itself. Inside a helper, the return address
 // could point back into the replacement rather than to its caller.
 #define QZ_CALLER __builtin_return_address (0)

// Calls __libc_malloc rather than malloc, which would count the same allocation again. A size of 0
// becomes 1, so null can only mean failure.
void* allocate (std::size_t size, const void* caller) noexcept
{
    countIf (allocations, rangedAllocations, caller);
    return __libc_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment, const void* caller) noexcept
{
    countIf (allocations, rangedAllocations, caller);
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at alignment 64 give 163 / 64 *
    // 64 = 128, and 0 bytes give 64.
    const auto rounded = size == 0 ? align : (size + align - 1) / align * align;
    return std::aligned_alloc (align, rounded);
}

void release (void* p, const void* caller) noexcept
{
    if (p == nullptr)
        return;
    countIf (frees, rangedFrees, caller);
    __libc_free (p);
}

// One slot for each function looked up. They are constant-initialised, so a lock or open during
// static initialisation already finds them as null and not unset.
std::atomic<int (*) (pthread_mutex_t*)> realMutexLock { nullptr };
std::atomic<int (*) (pthread_mutex_t*)> realMutexTryLock { nullptr };
std::atomic<int (*) (pthread_rwlock_t*)> realReadLock { nullptr };
std::atomic<int (*) (pthread_rwlock_t*)> realWriteLock { nullptr };
std::atomic<int (*) (const char*, int, ...)> realOpen { nullptr };
std::atomic<int (*) (const char*, int, ...)> realOpen64 { nullptr };
std::atomic<int (*) (int, const char*, int, ...)> realOpenAt { nullptr };
std::atomic<int (*) (int, const char*, int, ...)> realOpenAt64 { nullptr };
std::atomic<FILE* (*) (const char*, const char*)> realFopen { nullptr };
std::atomic<FILE* (*) (const char*, const char*)> realFopen64 { nullptr };

bool takesMode (int flags) noexcept
{
    // O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared. A plain O_DIRECTORY
    // open passes no mode, and a non-zero test would take it for one that does.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}
} // namespace

//==============================================================================
extern "C"
{
void* malloc (size_t size) noexcept
{
    countIf (allocations, rangedAllocations, QZ_CALLER);
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    countIf (allocations, rangedAllocations, QZ_CALLER);
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size) noexcept
{
    // Counts as one allocation and not as a free, even when the block moves.
    countIf (allocations, rangedAllocations, QZ_CALLER);
    return __libc_realloc (p, size);
}

void free (void* p) noexcept
{
    // Freeing null does nothing, so it is not counted; release() keeps the same rule for operator
    // delete.
    if (p != nullptr)
        countIf (frees, rangedFrees, QZ_CALLER);
    __libc_free (p);
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    countIf (locks, rangedLocks, QZ_CALLER);
    return next (realMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    // An attempt counts even when the mutex is busy and the lock is not obtained.
    countIf (locks, rangedLocks, QZ_CALLER);
    return next (realMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    countIf (locks, rangedLocks, QZ_CALLER);
    return next (realReadLock, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    countIf (locks, rangedLocks, QZ_CALLER);
    return next (realWriteLock, "pthread_rwlock_wrlock") (lock);
}

int open (const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The third argument may be read only when the caller passed one. Otherwise mode stays 0 and
    // is forwarded, where open ignores it.
    if (takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realOpen, "open") (path, flags, mode);
}

// A separate symbol from open, called by code built for 64-bit file offsets, so it needs its own
// replacement and slot.
int open64 (const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realOpen64, "open64") (path, flags, mode);
}

int openat (int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realOpenAt, "openat") (directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (takesMode (flags))
    {
        va_list args;
        va_start (args, flags);
        mode = va_arg (args, mode_t);
        va_end (args);
    }
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realOpenAt64, "openat64") (directory, path, flags, mode);
}

FILE* fopen (const char* path, const char* mode)
{
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realFopen, "fopen") (path, mode);
}

FILE* fopen64 (const char* path, const char* mode)
{
    countIf (fileOpens, rangedFileOpens, QZ_CALLER);
    return next (realFopen64, "fopen64") (path, mode);
}
} // extern "C"

//==============================================================================
void* operator new (std::size_t size)
{
    if (auto* p = allocate (size, QZ_CALLER))
        return p;
    throw std::bad_alloc();
}

// Defined although the library's array form would reach operator new anyway: the direct caller
// would then be the library, and the call would fall outside the code range.
void* operator new[] (std::size_t size)
{
    if (auto* p = allocate (size, QZ_CALLER))
        return p;
    throw std::bad_alloc();
}

// The nothrow forms hand a null from allocate() straight to the caller.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, QZ_CALLER); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size, QZ_CALLER); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment, QZ_CALLER))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* p = allocateAligned (size, alignment, QZ_CALLER))
        return p;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment, QZ_CALLER);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, alignment, QZ_CALLER);
}

// Every form can share release(), because plain and aligned blocks both come from glibc's heap and
// go back through __libc_free. The size and alignment arguments are not needed.
void operator delete (void* p) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p) noexcept { release (p, QZ_CALLER); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p, QZ_CALLER); }
void operator delete (void* p, std::size_t) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p, std::size_t) noexcept { release (p, QZ_CALLER); }
void operator delete (void* p, std::align_val_t) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p, QZ_CALLER); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p, QZ_CALLER); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, QZ_CALLER); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p, QZ_CALLER); }

#endif

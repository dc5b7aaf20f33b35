// The lock around the default-key cache: the platform's own primitive, so
// that the library needs neither a C++ runtime nor a threads library.
// Constant-initialised, so it works before and without any start-up code.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace tarv {

class CacheLock {
public:
    class Held {
    public:
        explicit Held(CacheLock& lock) : lock_(lock) { lock_.Acquire(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { lock_.Release(); }

    private:
        CacheLock& lock_;
    };

private:
#ifdef _WIN32
    void Acquire() { AcquireSRWLockExclusive(&lock_); }
    void Release() { ReleaseSRWLockExclusive(&lock_); }
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    // A default mutex locked and unlocked by the same thread, never
    // recursively, cannot fail.
    void Acquire() { pthread_mutex_lock(&lock_); }
    void Release() { pthread_mutex_unlock(&lock_); }
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
#endif
};

} // namespace tarv

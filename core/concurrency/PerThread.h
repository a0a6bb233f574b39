#pragma once

#include <pthread.h>

namespace bkf {

// One T for each thread that asks, made on its first use and destroyed when that thread ends.
// The thread library's own key destructor ends it, not a `thread_local` object with a
// destructor: MinGW's GCC emulates thread-local storage and can free it before such a
// destructor runs at thread exit (GCC bug 80816), which crashed threads as they ended.
// Declare one as a function's static; it is never destroyed itself, so no thread outlives it.
template <typename T>
class PerThread {
public:
    PerThread()
    {
        m_ready = pthread_key_create(&m_key, [](void* value) { delete static_cast<T*>(value); }) == 0;
    }
    PerThread(PerThread const&) = delete;
    PerThread& operator=(PerThread const&) = delete;
    // Deliberately leaves the key: a thread still running at exit may yet use its value.
    ~PerThread() = default;

    T& get()
    {
        if (!m_ready) [[unlikely]]
            return fallback();
        if (void* value = pthread_getspecific(m_key)) [[likely]]
            return *static_cast<T*>(value);
        auto* value = new T();
        if (pthread_setspecific(m_key, value) != 0) {
            delete value;
            return fallback();
        }
        return *value;
    }

private:
    // Only when the system has no keys left: one T for the whole process, never destroyed.
    static T& fallback()
    {
        static T* const shared = new T();
        return *shared;
    }

    pthread_key_t m_key{};
    bool m_ready = false;
};

}  // namespace bkf

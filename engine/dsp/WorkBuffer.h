#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include <fftw3.h>

// A work buffer of T that an analysis keeps between calls: aligned as FFTW's SIMD code
// wants, grown when a call needs more and never shrunk, so that a routine run again and
// again touches the same pages instead of fresh ones (a fresh page costs tens of
// microseconds on a virtual machine, a touched one nothing).
//
// get (n) gives at least n elements whose contents are whatever the last call left (not
// zeroed). Not thread-safe: one owner, one thread at a time.
template <typename T>
class WorkBuffer
{
public:
    T* get (std::size_t n)
    {
        if (n > capacity || data == nullptr)
        {
            data.reset();
            capacity = 0;
            auto* p = static_cast<T*> (fftw_malloc (std::max<std::size_t> (n, 1) * sizeof (T)));
            if (p == nullptr)
                throw std::bad_alloc();
            data.reset (p);
            capacity = std::max<std::size_t> (n, 1);
        }
        return data.get();
    }

    std::size_t size() const noexcept { return capacity; }

private:
    struct Free { void operator() (T* p) const noexcept { fftw_free (p); } };
    std::unique_ptr<T[], Free> data;
    std::size_t capacity = 0;
};

#include "engine/audio/ResidentSamples.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

ResidentSamples::ResidentSamples (std::size_t sampleCount)
    : count (sampleCount), bytes (sampleCount * sizeof (float))
{
    if (sampleCount > SIZE_MAX / sizeof (float))
        throw std::bad_alloc();
    if (bytes == 0)
        return;

    // Anonymous pages come zeroed.
    void* pages = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages != MAP_FAILED)
    {
        samples = static_cast<float*> (pages);
        mapped = true;
        return;
    }

    // Without a mapping of its own: memory from the heap, zeroed here, which brings its
    // pages in one by one.
    samples = static_cast<float*> (std::malloc (bytes));
    if (samples == nullptr)
        throw std::bad_alloc();
    std::memset (samples, 0, bytes);
}

ResidentSamples::~ResidentSamples()
{
    if (mapped)
        munmap (samples, bytes);
    else
        std::free (samples);
}

#pragma once

#include <cstddef>

// A block of samples, all zero, whose memory pages are in place once it is made: one call
// maps them all in (mmap with MAP_POPULATE) instead of one page fault for each page at its
// first write. The audio thread that writes such a ring never faults on it, and making
// one costs a fraction of zeroing it page by page where each fault traps to a hypervisor
// (two rings of a megabyte: 0.5 ms against 6 ms on a virtual machine), which a screen
// built on the message thread would spend there.
//
// Threads: made and destroyed on one thread; its samples follow the owner's rules.
class ResidentSamples
{
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ResidentSamples (std::size_t count);
    ~ResidentSamples();

    ResidentSamples (const ResidentSamples&) = delete;
    ResidentSamples& operator= (const ResidentSamples&) = delete;

    float* data() noexcept { return samples; }
    const float* data() const noexcept { return samples; }
    std::size_t size() const noexcept { return count; }

    float& operator[] (std::size_t i) noexcept { return samples[i]; }
    const float& operator[] (std::size_t i) const noexcept { return samples[i]; }

private:
    float* samples = nullptr;
    std::size_t count = 0;
    std::size_t bytes = 0;
    bool mapped = false;
};

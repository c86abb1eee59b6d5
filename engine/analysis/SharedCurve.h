#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

// A curve whose copies share one buffer instead of duplicating it. The time-alignment
// store keeps each channel's raw curves (hundreds of thousands of bins) in these, so that
// a job on the analysis thread can hold every channel's curves while the screen goes on,
// without copying tens of megabytes.
//
// The values never change once made: a curve is replaced whole (assigning a vector makes
// a new buffer; the old one lives on while another copy holds it). Reads as a const
// std::vector<float> (it converts to one).
//
// Threads: copies may be read, copied and destroyed on any threads at the same time (the
// buffer is immutable, its count atomic); one SharedCurve object is assigned on one thread
// at a time, like any value.
class SharedCurve
{
public:
    using value_type = float;
    using const_iterator = std::vector<float>::const_iterator;
    using iterator = const_iterator;

    SharedCurve() = default;
    SharedCurve (std::vector<float> values)
        : buffer (std::make_shared<const std::vector<float>> (std::move (values))) {}
    SharedCurve (std::initializer_list<float> values) : SharedCurve (std::vector<float> (values)) {}

    const std::vector<float>& get() const noexcept { return buffer != nullptr ? *buffer : none(); }
    operator const std::vector<float>&() const noexcept { return get(); }

    std::size_t size() const noexcept { return get().size(); }
    bool empty() const noexcept { return get().empty(); }
    const float* data() const noexcept { return get().data(); }
    float operator[] (std::size_t i) const noexcept { return get()[i]; }
    const_iterator begin() const noexcept { return get().begin(); }
    const_iterator end() const noexcept { return get().end(); }

    void clear() noexcept { buffer.reset(); }

    // Both hold the very same buffer (not merely equal values).
    bool sharesWith (const SharedCurve& other) const noexcept { return buffer != nullptr && buffer == other.buffer; }

    friend bool operator== (const SharedCurve& a, const SharedCurve& b) { return a.get() == b.get(); }
    friend bool operator== (const SharedCurve& a, const std::vector<float>& b) { return a.get() == b; }
    friend bool operator== (const std::vector<float>& a, const SharedCurve& b) { return a == b.get(); }
    friend bool operator!= (const SharedCurve& a, const SharedCurve& b) { return ! (a == b); }
    friend bool operator!= (const SharedCurve& a, const std::vector<float>& b) { return ! (a == b); }
    friend bool operator!= (const std::vector<float>& a, const SharedCurve& b) { return ! (a == b); }

private:
    static const std::vector<float>& none() noexcept
    {
        static const std::vector<float> empty;
        return empty;
    }

    std::shared_ptr<const std::vector<float>> buffer;
};

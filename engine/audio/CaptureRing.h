#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A continuous recording of one channel: the audio thread writes every block into a ring,
// the message thread copies the newest samples out.
//
// Threads:
//  - prepare: where the writer does not run (audioDeviceAboutToStart), under the ring's
//    mutex; sizes the ring for `keep` readable samples plus room for the blocks written
//    while a reader copies.
//  - write: audio thread only; no lock, no allocation; publishes the count of samples
//    written with an atomic (release).
//  - copyNewest: message thread; takes the mutex only against prepare, never against the
//    writer. Of each block only the newest samples that fit beside the readable part are
//    kept, so a copy of at most `keep` samples is never overwritten while it is taken
//    unless the writer writes more than the spare room meanwhile. The samples are relaxed
//    atomics, so a slot the writer reuses after a reader read it is no data race.
class CaptureRing
{
public:
    void prepare (int keepSamples, int blockSize);

    void write (const float* samples, int numSamples) noexcept;

    // Copies the newest min(n, keep, samples written) samples, oldest first, into out
    // (resized to the count) and returns the count.
    int copyNewest (std::vector<float>& out, int n);

    // Copies up to min(n, keep) samples written before the end'th sample (counted from the
    // start of the recording, as samplesWritten counts), oldest first, into out (resized to
    // the count) and returns the count. An end beyond samplesWritten is taken as
    // samplesWritten. Only samples among the newest `keep` at the time of the call are
    // copied, so when the writer is already past the end the oldest ones may be cut. Two
    // rings written with the same blocks give copies that end at the same sample, even
    // while the writer goes on: the newest min of their counts are the same stretch.
    int copyEnding (std::vector<float>& out, std::uint64_t end, int n);

    std::uint64_t samplesWritten() const noexcept { return writeCount.load (std::memory_order_acquire); }
    int keepSamples() const noexcept { return keep; }

private:
    std::unique_ptr<std::atomic<float>[]> ring;
    std::size_t ringSize = 0;
    std::atomic<std::uint64_t> writeCount { 0 };
    int keep = 0;
    std::mutex resizeLock;
};

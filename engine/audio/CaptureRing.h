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
//  - write: audio thread only; no lock, no allocation. It claims the samples it is about
//    to write (an atomic), stores them (release) and then publishes the count of samples
//    written (release).
//  - copyNewest, copyEnding: message thread; take the mutex only against prepare, never
//    against the writer. Of each block only the newest samples that fit beside the
//    readable part are kept, so a copy of at most `keep` samples stays whole while it is
//    taken unless the writer writes more than the spare room meanwhile (a reader that
//    is not scheduled for a while). The samples are atomics, so a slot the writer reuses
//    while a reader reads it is no data race; after the copy the reader reads the claim
//    and drops the oldest samples of the copy whose slots the writer had begun to reuse,
//    so a copy never mixes in newer samples.
class CaptureRing
{
public:
    void prepare (int keepSamples, int blockSize);

    void write (const float* samples, int numSamples) noexcept;

    // Copies the newest min(n, keep, samples written) samples, oldest first, into out
    // (resized to the count) and returns the count. Fewer (the newest of them) when the
    // writer reused the slots of the oldest ones while they were copied.
    int copyNewest (std::vector<float>& out, int n);

    // Copies up to min(n, keep) samples written before the end'th sample (counted from the
    // start of the recording, as samplesWritten counts), oldest first, into out (resized to
    // the count) and returns the count. An end beyond samplesWritten is taken as
    // samplesWritten. Only samples among the newest `keep` at the time of the call are
    // copied, so when the writer is already past the end the oldest ones may be cut (and,
    // as in copyNewest, the oldest ones the writer reused while they were copied). Two
    // rings written with the same blocks give copies that end at the same sample, even
    // while the writer goes on: the newest min of their counts are the same stretch.
    int copyEnding (std::vector<float>& out, std::uint64_t end, int n);

    std::uint64_t samplesWritten() const noexcept { return writeCount.load (std::memory_order_acquire); }
    int keepSamples() const noexcept { return keep; }

private:
    std::unique_ptr<std::atomic<float>[]> ring;
    std::size_t ringSize = 0;
    std::atomic<std::uint64_t> writeCount { 0 };
    std::atomic<std::uint64_t> claimCount { 0 }; // writeCount after the block being written

    // Copies count samples from sample `from` on into out, then drops from its front those
    // whose slots the writer had claimed for newer samples by the end of the copy. Returns
    // the count kept. Under resizeLock.
    int copyFrom (std::vector<float>& out, std::uint64_t from, std::size_t count) const;
    int keep = 0;
    std::mutex resizeLock;
};

#include "engine/audio/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// Two captures written block by block on one thread (as the oscilloscope's audio callback
// writes CH1 and CH2) while another copies them by a common end sample: the copies are
// always the same stretch of time, in order, and the writer never waits.
TEST (CaptureRingThreaded, CopiesByACommonEndStayInStepWhileTheWriterRuns)
{
    CaptureRing a, b;
    a.prepare (9600, 256);
    b.prepare (9600, 256);
    std::atomic<bool> stop { false };

    std::thread writer ([&]
    {
        std::vector<float> block (256);
        float next = 0.0f;
        while (! stop.load())
        {
            for (auto& v : block)
                v = next++;
            if (next > 8.0e6f)
                next = 0.0f; // floats stay exact below 2^24
            a.write (block.data(), 256);
            std::vector<float> negative (block);
            for (auto& v : negative)
                v = -v;
            b.write (negative.data(), 256);
            // A block every 50 us: some fifty times the pace of a 48 kHz device. (A writer
            // that laps the whole ring while one copy is taken overwrites it, as the ring
            // says.)
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        }
    });

    struct Join
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() { stop = true; thread.join(); }
    } join { stop, writer };

    while (b.samplesWritten() < 10000)
        std::this_thread::yield();

    std::vector<float> ca, cb;
    int copies = 0, full = 0;
    for (; copies < 2000; ++copies)
    {
        const auto end = std::min (a.samplesWritten(), b.samplesWritten());
        const int n = a.copyEnding (ca, end, 4800);
        const int m = b.copyEnding (cb, end, 4800);
        // Both end at the same sample; the newest of them are the same stretch. (The
        // writer may have cut one short meanwhile.)
        const int common = std::min (n, m);
        full += common == 4800;
        for (int k = 1; k <= common; ++k)
        {
            const float x = ca[(size_t) (n - k)];
            ASSERT_EQ (cb[(size_t) (m - k)], -x) << copies << " " << k;
            if (k < common && x != 0.0f)
            {
                ASSERT_EQ (ca[(size_t) (n - k - 1)], x - 1.0f) << copies << " " << k;
            }
        }
    }
    EXPECT_EQ (copies, 2000);
    EXPECT_GT (full, 0);
}

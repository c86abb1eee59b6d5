#include "engine/audio/CaptureRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    // Writes two captures block by block on one thread (as the oscilloscope's audio
    // callback writes CH1 and CH2): a counting ramp into a, its negative into b. A block
    // every pauseUs microseconds, or as fast as it can with 0.
    class RampWriter
    {
    public:
        RampWriter (CaptureRing& ringA, CaptureRing& ringB, int pauseUs)
            : a (ringA), b (ringB), pause (pauseUs), thread ([this] { run(); })
        {
        }

        ~RampWriter()
        {
            stop = true;
            thread.join();
        }

    private:
        void run()
        {
            std::vector<float> block (256), negative (256);
            float next = 0.0f;
            while (! stop.load())
            {
                for (size_t i = 0; i < block.size(); ++i)
                {
                    block[i] = next++;
                    negative[i] = -block[i];
                }
                if (next > 8.0e6f)
                    next = 0.0f; // floats stay exact below 2^24
                a.write (block.data(), 256);
                b.write (negative.data(), 256);
                if (pause > 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (pause));
            }
        }

        CaptureRing& a;
        CaptureRing& b;
        const int pause;
        std::atomic<bool> stop { false };
        std::thread thread;
    };
}

// Copies by a common end sample while the writer runs: the copies are always the same
// stretch of time, in order, and the writer never waits. A writer that laps the part
// being copied (a reader that was not scheduled for a while, or here a writer running
// flat out) costs the copy its oldest samples, never its order: without the ring's check
// of what it reused, a copy would mix in samples of a later lap.
TEST (CaptureRingThreaded, CopiesByACommonEndStayInStepWhileTheWriterRuns)
{
    struct Case { const char* name; int pauseUs; int copyLength; bool someWhole; };
    const Case cases[] = {
        // A block every 50 us: some fifty times the pace of a 48 kHz device.
        { "paced writer, half the kept samples", 50, 4800, true },
        // As fast as it can: the writer laps what is being copied again and again.
        { "writer flat out, all the kept samples", 0, 9600, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CaptureRing a, b;
        a.prepare (9600, 256);
        b.prepare (9600, 256);
        RampWriter writer (a, b, c.pauseUs);

        while (b.samplesWritten() < 10000)
            std::this_thread::yield();

        std::vector<float> ca, cb;
        int copies = 0, whole = 0;
        for (; copies < 2000; ++copies)
        {
            const auto end = std::min (a.samplesWritten(), b.samplesWritten());
            const int n = a.copyEnding (ca, end, c.copyLength);
            const int m = b.copyEnding (cb, end, c.copyLength);
            // Both end at the same sample; the newest of them are the same stretch.
            const int common = std::min (n, m);
            whole += common == c.copyLength;
            for (int k = 1; k <= common; ++k)
            {
                const float x = ca[(size_t) (n - k)];
                ASSERT_EQ (cb[(size_t) (m - k)], -x) << copies << " " << k;
                if (k < common && x != 0.0f)
                {
                    ASSERT_EQ (ca[(size_t) (n - k - 1)], x - 1.0f) << copies << " " << k;
                }
            }

            // The newest samples alone, in order.
            const int newest = a.copyNewest (ca, c.copyLength);
            for (int k = 1; k < newest; ++k)
                if (ca[(size_t) k] != 0.0f)
                {
                    ASSERT_EQ (ca[(size_t) k - 1], ca[(size_t) k] - 1.0f) << copies << " " << k;
                }
        }
        EXPECT_EQ (copies, 2000);
        if (c.someWhole)
        {
            EXPECT_GT (whole, 0);
        }
        std::printf ("%s: %d of %d copies whole\n", c.name, whole, copies);
    }
}

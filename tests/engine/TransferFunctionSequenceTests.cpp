#include "engine/audio/TransferFunctionWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

// Several screens read the one worker: each keeps the sequence number of the results it
// took, so a reader that clears the shared hasNewResults flag cannot hide a publication
// from the others.

namespace
{
    // Pushes the same white noise as reference and (delayed by 10 samples) measurement
    // until the worker's sequence passes 'after'.
    bool pushUntilPublished (TransferFunctionWorker& worker, std::uint64_t after)
    {
        juce::Random random (7);
        std::vector<float> ref (512), meas (512);
        std::vector<float> history (10, 0.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (worker.getResultSequence() <= after)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            for (size_t i = 0; i < ref.size(); ++i)
            {
                ref[i] = random.nextFloat() * 2.0f - 1.0f;
                history.push_back (ref[i]);
                meas[i] = history.front();
                history.erase (history.begin());
            }
            worker.pushSamples (ref.data(), meas.data(), (int) ref.size());
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
}

TEST (TransferFunctionSequence, EveryReaderSeesEachPublicationWhateverTheFlag)
{
    TransferFunctionWorker worker;
    auto settings = worker.getSettings();
    settings.fftOrder = 10;
    settings.minFrames = 1;
    worker.setSettings (settings);
    worker.setEnabled (true);
    worker.reset();

    std::uint64_t seq = 99;
    auto none = worker.getResults (seq);
    EXPECT_EQ (seq, 0u);
    EXPECT_FALSE (none.valid);

    ASSERT_TRUE (pushUntilPublished (worker, 0));

    // One reader takes the results the old way and clears the shared flag. The worker may
    // still be analysing the frame of the last push (on a loaded machine it lags the
    // pushes), and a publication after the take raises the flag again: only one that came
    // after the take may leave it raised.
    ASSERT_TRUE (worker.hasNewResults.load());
    worker.setEnabled (false);
    const auto beforeTake = worker.getResultSequence();
    (void) worker.getResults();
    EXPECT_TRUE (! worker.hasNewResults.load() || worker.getResultSequence() > beforeTake);

    // A second reader still sees a publication it has not taken, and taking it leaves
    // the flag to its owner.
    std::uint64_t taken = 0;
    EXPECT_GT (worker.getResultSequence(), taken);
    const auto r = worker.getResults (taken);
    EXPECT_TRUE (r.valid);
    EXPECT_GE (taken, 1u);

    // A reset neither raises nor lowers the sequence: no reader takes stale results as new.
    // (The first reset makes a frame still in analysis stale, so nothing publishes between.)
    worker.reset();
    const auto before = worker.getResultSequence();
    worker.reset();
    EXPECT_EQ (worker.getResultSequence(), before);

    // The next publication raises it again.
    worker.setEnabled (true);
    ASSERT_TRUE (pushUntilPublished (worker, before));
    std::uint64_t later = 0;
    EXPECT_TRUE (worker.getResults (later).valid);
    EXPECT_GT (later, before);
}

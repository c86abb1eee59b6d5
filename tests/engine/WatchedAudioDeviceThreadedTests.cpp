#include "engine/audio/StalledDeviceHolder.h"
#include "engine/audio/WatchedAudioDevice.h"
#include "engine/dsp/DspHelpers.h"
#include "tests/support/JackTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// A device watched for callbacks that stop, over a device with a driver thread of its own
// that can be unplugged (its thread ends, as JUCE's ALSA thread does on a failed write) or
// hung (its thread stays inside the "driver" until released, as with a sound server that
// no longer answers). Runs under ThreadSanitizer too.

namespace
{
    constexpr double stallSeconds = 0.5;

    struct DeviceLife
    {
        std::atomic<bool> deleted { false };
        std::atomic<bool> closedWhileHung { false };
    };

    class DriverThreadDevice : public juce::AudioIODevice, private juce::Thread
    {
    public:
        explicit DriverThreadDevice (std::shared_ptr<DeviceLife> l)
            : juce::AudioIODevice ("Driver", "Fake"), juce::Thread ("fake driver"), life (std::move (l))
        {
        }

        ~DriverThreadDevice() override
        {
            close();
            life->deleted = true;
        }

        juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
        juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { block }; }
        int getDefaultBufferSize() override { return block; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            close();
            opened = true;
            startThread();
            return {};
        }

        void close() override
        {
            stop();
            if (hung.load())
            {
                // What the program must never do: close a device whose thread is stuck.
                life->closedWhileHung = true;
                release();
            }
            stopThread (2000);
            opened = false;
        }

        bool isOpen() override { return opened; }

        void start (juce::AudioIODeviceCallback* c) override
        {
            if (c != nullptr)
                c->audioDeviceAboutToStart (this);
            const juce::ScopedLock sl (lock);
            callback = c;
        }

        void stop() override
        {
            juce::AudioIODeviceCallback* old = nullptr;
            {
                const juce::ScopedLock sl (lock);
                old = std::exchange (callback, nullptr);
            }
            if (old != nullptr)
                old->audioDeviceStopped();
        }

        bool isPlaying() override { return true; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return block; }
        double getCurrentSampleRate() override { return 48000.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return 3; }
        juce::BigInteger getActiveInputChannels() const override { return 3; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        void unplug() { unplugged = true; }
        void hang() { hung = true; }
        void release()
        {
            hung = false;
            resume.signal();
        }
        bool threadRunning() const { return isThreadRunning(); }

    private:
        void run() override
        {
            std::vector<float> in0 ((size_t) block), in1 ((size_t) block), out0 ((size_t) block), out1 ((size_t) block);
            const float* ins[] { in0.data(), in1.data() };
            float* outs[] { out0.data(), out1.data() };

            while (! threadShouldExit())
            {
                if (unplugged.load())
                    return; // a failed write ends the thread

                if (hung.load())
                {
                    resume.wait (-1); // inside the driver
                    continue;
                }

                {
                    const juce::ScopedLock sl (lock);
                    if (callback != nullptr)
                        callback->audioDeviceIOCallbackWithContext (ins, 2, outs, 2, block, {});
                }
                juce::Thread::sleep (5);
            }
        }

        static constexpr int block = 64;
        std::shared_ptr<DeviceLife> life;
        juce::CriticalSection lock;
        juce::AudioIODeviceCallback* callback = nullptr;
        bool opened = false;
        std::atomic<bool> unplugged { false }, hung { false };
        juce::WaitableEvent resume;
    };

    struct CountingCallback : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override
        {
            clearOutputs (outputs, numOutputs, numSamples);
            blocks.fetch_add (1);
        }
        void audioDeviceAboutToStart (juce::AudioIODevice* d) override
        {
            started.fetch_add (1);
            startedBy = d;
        }
        void audioDeviceStopped() override { stopped.fetch_add (1); }

        bool runs()
        {
            const int from = blocks.load();
            return testsupport::waitFor ([&] { return blocks.load() > from + 2; }, 3000);
        }

        std::atomic<int> blocks { 0 }, started { 0 }, stopped { 0 };
        juce::AudioIODevice* startedBy = nullptr;
    };

    // A watched fake device, opened and playing into `callback`.
    struct Rig
    {
        Rig()
        {
            auto first = std::make_unique<DriverThreadDevice> (life);
            fake = first.get();
            device = std::make_unique<WatchedAudioDevice> (std::move (first), [this]
            {
                life = std::make_shared<DeviceLife>();
                auto again = std::make_unique<DriverThreadDevice> (life);
                fake = again.get();
                return std::unique_ptr<juce::AudioIODevice> (std::move (again));
            }, stallSeconds);

            EXPECT_EQ (device->open (3, 3, 48000.0, 64), "");
            device->start (&callback);
        }

        // Looks at the device every 20 ms (as the device screen's watch does) until it counts
        // as lost; returns the seconds that took (a large number when it never did).
        double secondsUntilLost (double timeout = 5.0)
        {
            const auto from = std::chrono::steady_clock::now();
            for (;;)
            {
                const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
                if (! device->isOpen())
                    return s;
                if (s > timeout)
                    return 1e9;
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        }

        // Closes the device; returns the seconds that took.
        double timedClose()
        {
            const auto from = std::chrono::steady_clock::now();
            device->close();
            return std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
        }

        std::shared_ptr<DeviceLife> life = std::make_shared<DeviceLife>();
        DriverThreadDevice* fake = nullptr;
        CountingCallback callback;
        std::unique_ptr<WatchedAudioDevice> device;
    };
}

TEST (WatchedAudioDeviceThreaded, AnUnpluggedDeviceCountsAsLostAndClosesAtOnce)
{
    Rig rig;
    ASSERT_TRUE (rig.callback.runs());
    EXPECT_EQ (rig.callback.startedBy, rig.device.get());
    EXPECT_TRUE (rig.device->isPlaying());

    rig.fake->unplug();
    const double lostAfter = rig.secondsUntilLost();
    EXPECT_GE (lostAfter, stallSeconds - 0.05);
    EXPECT_LT (lostAfter, stallSeconds + 2.0);
    EXPECT_FALSE (rig.device->isPlaying());

    // Its thread has ended: the device is deleted at once, nothing waits.
    const int parkedBefore = StalledDeviceHolder::instance().parkedCount();
    EXPECT_LT (rig.timedClose(), 0.3);
    EXPECT_TRUE (rig.life->deleted.load());
    EXPECT_EQ (StalledDeviceHolder::instance().parkedCount(), parkedBefore);
    EXPECT_EQ (rig.callback.stopped.load(), 1);

    // Opening it again makes a new device, which plays.
    const auto firstLife = rig.life;
    ASSERT_EQ (rig.device->open (3, 3, 48000.0, 64), "");
    EXPECT_NE (rig.life, firstLife);
    rig.device->start (&rig.callback);
    EXPECT_TRUE (rig.callback.runs());
    EXPECT_TRUE (rig.device->isOpen());
}

TEST (WatchedAudioDeviceThreaded, AHungDeviceIsKeptUntilItsThreadLeavesTheDriver)
{
    Rig rig;
    ASSERT_TRUE (rig.callback.runs());
    StalledDeviceHolder::instance().sweep();
    const int parkedBefore = StalledDeviceHolder::instance().parkedCount();

    rig.fake->hang();
    EXPECT_LT (rig.secondsUntilLost(), stallSeconds + 2.0);

    // Closing neither waits for the stuck thread nor frees the device under it.
    auto* fake = rig.fake;
    const auto life = rig.life;
    EXPECT_LT (rig.timedClose(), 0.3);
    EXPECT_FALSE (life->deleted.load());
    EXPECT_EQ (StalledDeviceHolder::instance().parkedCount(), parkedBefore + 1);
    EXPECT_EQ (rig.callback.stopped.load(), 1);

    // The program's callback is not called again, also when the thread comes back.
    const int blocksAtClose = rig.callback.blocks.load();
    fake->release();
    EXPECT_TRUE (testsupport::waitFor ([&] { return StalledDeviceHolder::instance().sweep() == parkedBefore; }, 5000));
    EXPECT_TRUE (life->deleted.load());
    EXPECT_FALSE (life->closedWhileHung.load());
    EXPECT_EQ (rig.callback.blocks.load(), blocksAtClose);
}

TEST (WatchedAudioDeviceThreaded, ADeviceStoppedByTheProgramIsNotLost)
{
    Rig rig;
    ASSERT_TRUE (rig.callback.runs());

    rig.device->stop();
    EXPECT_EQ (rig.callback.stopped.load(), 1);
    EXPECT_FALSE (rig.device->isPlaying());

    // Twice the stall time without a callback, looked at all along.
    EXPECT_GT (rig.secondsUntilLost (2.0 * stallSeconds), 1e8);
    EXPECT_TRUE (rig.device->isOpen());

    // Started again after the pause: it plays, and the pause does not count.
    rig.device->start (&rig.callback);
    EXPECT_TRUE (rig.callback.runs());
    EXPECT_TRUE (rig.device->isOpen());
    EXPECT_TRUE (rig.device->isPlaying());

    EXPECT_LT (rig.timedClose(), 1.0);
    EXPECT_FALSE (rig.life->deleted.load()); // closed, kept for the next open
    EXPECT_FALSE (rig.fake->threadRunning());
}

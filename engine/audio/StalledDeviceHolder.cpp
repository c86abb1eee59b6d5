#include "engine/audio/StalledDeviceHolder.h"

#include "engine/dsp/DspHelpers.h"

StalledDeviceHolder& StalledDeviceHolder::instance()
{
    // Never destroyed: a device still stuck at the end of the process must not be freed
    // under its thread (and stays reachable, so it is no leak to the leak checker).
    static auto* holder = new StalledDeviceHolder();
    return *holder;
}

void StalledDeviceHolder::Counter::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                     int numOutputs, int numSamples,
                                                                     const juce::AudioIODeviceCallbackContext&)
{
    clearOutputs (outputs, numOutputs, numSamples);
    blocks.fetch_add (1, std::memory_order_relaxed);
}

void StalledDeviceHolder::park (std::unique_ptr<juce::AudioIODevice> device, juce::Thread* thread)
{
    if (device == nullptr)
        return;

    Parked entry;
    entry.counter = std::make_unique<Counter>();
    entry.thread = thread;

    // Neither waits for the stuck thread: the device's callback lock is free while its
    // thread is inside the driver.
    device->stop();
    device->start (entry.counter.get());
    entry.device = std::move (device);

    const std::lock_guard<std::mutex> guard (lock);
    parked.push_back (std::move (entry));
    sweepLocked();
}

int StalledDeviceHolder::parkedCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) parked.size();
}

int StalledDeviceHolder::sweep()
{
    const std::lock_guard<std::mutex> guard (lock);
    return sweepLocked();
}

int StalledDeviceHolder::sweepLocked()
{
    for (auto it = parked.begin(); it != parked.end();)
    {
        const bool threadEnded = it->thread != nullptr && ! it->thread->isThreadRunning();
        const bool answersAgain = it->counter->blocks.load (std::memory_order_relaxed) > 0;

        if (threadEnded || answersAgain)
        {
            it->device.reset();
            it = parked.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return (int) parked.size();
}

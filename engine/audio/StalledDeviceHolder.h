#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Keeps the devices that stopped answering while their audio thread may still be inside
// the driver, until deleting them is safe.
//
// JUCE's ALSA device closes a device whose thread is stuck in a read or write by closing
// the ALSA handles under that thread (which then wakes up in freed memory), then waits up
// to 6 s and kills the thread. A device whose thread has ended (the usual end of an
// unplugged USB interface: the write fails and the thread returns) is deleted at once by
// its owner; one whose thread is still running comes here instead. Its callback is
// replaced by a counter of the holder's own, so nothing of the program is called any
// more. It is deleted (JUCE's close, now harmless and quick) once its thread has ended or
// it calls back again (a driver or server that answers again lets the thread notice that
// it should stop). One that never does is kept to the end of the process: the holder is
// never destroyed, so such a thread never meets freed memory.
//
// Threads: park, sweep and parkedCount from any thread, under the holder's own lock (the
// device managers that use it run on different threads: the one that opens the device
// at start-up, the message thread); the counters are written by the parked devices'
// threads.
class StalledDeviceHolder
{
public:
    static StalledDeviceHolder& instance();

    // Takes a device whose callbacks stopped; thread: the thread that ran its callbacks
    // (null when unknown: then only a callback that comes again frees it). The device is
    // stopped and restarted with the holder's counter. Sweeps.
    void park (std::unique_ptr<juce::AudioIODevice> device, juce::Thread* thread);

    // Deletes the parked devices that can be deleted now. Returns how many stay.
    int sweep();

    int parkedCount() const;

private:
    StalledDeviceHolder() = default;

    struct Counter : juce::AudioIODeviceCallback
    {
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext&) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}

        std::atomic<int> blocks { 0 };
    };

    struct Parked
    {
        std::unique_ptr<Counter> counter; // outlives the device
        std::unique_ptr<juce::AudioIODevice> device;
        juce::Thread* thread = nullptr;   // owned by the device
    };

    int sweepLocked();

    mutable std::mutex lock;
    std::vector<Parked> parked; // under lock

    JUCE_DECLARE_NON_COPYABLE (StalledDeviceHolder)
};

/*
 * Stands in for an audio device and passes calls on to it, with a relay between the device and the
 * caller's callback that counts the blocks and notes the thread delivering them. The control side
 * compares that count with the clock through watch to find out whether the blocks have ceased. A
 * device found stalled while open is not closed in the usual way: it is parked or destroyed, which
 * leaves inner null until the next open calls the factory. A callback can be started only after a
 * successful open, and close stops it first.
 */
#include "engine/audio/WatchedAudioDevice.h"

#include "engine/audio/StalledDeviceHolder.h"
#include "engine/dsp/DspHelpers.h"

// The base class is initialised before the members, so the name and type are read while device
// still holds its pointer, before it is moved into inner.
WatchedAudioDevice::WatchedAudioDevice (std::unique_ptr<juce::AudioIODevice> device, DeviceFactory factory,
                                        double stallSeconds, Clock clockToUse, std::shared_ptr<DeviceTiming> timingToReportTo)
    : juce::AudioIODevice (device != nullptr ? device->getName() : juce::String(),
                           device != nullptr ? device->getTypeName() : juce::String()),
      makeAgain (std::move (factory)),
      clock (std::move (clockToUse)),
      timing (std::move (timingToReportTo)),
      inner (std::move (device)),
      watch (stallSeconds)
{
}

WatchedAudioDevice::~WatchedAudioDevice()
{
    close();
}

double WatchedAudioDevice::now() const
{
    // In seconds: a counter at 2500 ms gives 2.5.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() * 0.001;
}

//==============================================================================
void WatchedAudioDevice::Relay::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                  float* const* outputs, int numOutputs, int numSamples,
                                                                  const juce::AudioIODeviceCallbackContext& context)
{
    // Counted before the target runs, and with no target too. Relaxed order is enough because the
    // number publishes no other data.
    blocks.fetch_add (1, std::memory_order_relaxed);

    // The flag spares later blocks the lookup; open and start clear it so that the next first
    // block notes its thread again. The release store pairs with the acquire load in closeInner.
    if (! threadNoted)
    {
        threadNoted = true;
        thread.store (juce::Thread::getCurrentThread(), std::memory_order_release);
    }

    // An under- or overrun restarts the stream: the round trip after it is another.
    if (running != nullptr && owner.timing != nullptr)
    {
        const int xruns = running->getXRunCount();
        // The first block after a start only sets the baseline: -1 to 3 reports nothing, while 3
        // to 5 reports one dropout, not two.
        if (xruns != lastXRuns && lastXRuns >= 0)
            owner.timing->noteDropout();
        lastXRuns = xruns;
    }

    if (target != nullptr)
        target->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
    else
        clearOutputs (outputs, numOutputs, numSamples);
}

void WatchedAudioDevice::Relay::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    running = device;
    lastXRuns = -1;
    // The target is given the wrapper, not the inner device, so its queries go through this class.
    if (target != nullptr)
        target->audioDeviceAboutToStart (&owner);
}

void WatchedAudioDevice::Relay::audioDeviceStopped()
{
    if (target != nullptr)
        target->audioDeviceStopped();
}

void WatchedAudioDevice::Relay::audioDeviceError (const juce::String& message)
{
    if (target != nullptr)
        target->audioDeviceError (message);
}

//==============================================================================
juce::String WatchedAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                       double sampleRate, int bufferSizeSamples)
{
    // Must come before the test of inner, since closing a stalled device leaves it null.
    close();

    if (inner == nullptr && makeAgain)
    {
        // The device given away before may be free by now (a reopened interface).
        StalledDeviceHolder::instance().sweep();
        inner = makeAgain();
    }

    if (inner == nullptr)
        return lastError = "The audio device \"" + getName() + "\" is not available.";

    // Forgets the thread of the previous session, so that closeInner does not judge a new stall by
    // it.
    relay.thread.store (nullptr);
    relay.threadNoted = false;

    lastError = inner->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
    opened = lastError.isEmpty();
    // The block count runs on across sessions, so the watch starts from its present value rather
    // than from zero.
    watch.restart (relay.blocks.load());
    return lastError;
}

void WatchedAudioDevice::close()
{
    // The order matters: stop clears started, which the stall check passes to the watch, and
    // closeInner still needs opened to be true.
    lookForStall();
    stop();
    closeInner();
    opened = false;
}

void WatchedAudioDevice::closeInner()
{
    if (inner == nullptr)
        return;

    if (opened && watch.hasStalled())
    {
        auto* thread = relay.thread.load (std::memory_order_acquire);
        // A null thread counts as running, because nothing shows that it has ended.
        if (thread == nullptr || thread->isThreadRunning())
        {
            // Possibly inside the driver for ever: JUCE's close would free the handles
            // under it and then wait seconds for it.
            StalledDeviceHolder::instance().park (std::move (inner), thread);
            return;
        }

        // The thread has ended: closing waits for nothing. The device is made anew on
        // the next open.
        inner.reset();
        return;
    }

    inner->close();
}

bool WatchedAudioDevice::isOpen()
{
    // A stall makes this false but leaves opened true, so a later close still takes the stalled
    // path.
    return opened && inner != nullptr && ! hasStalled();
}

bool WatchedAudioDevice::hasStalled()
{
    lookForStall();
    return watch.hasStalled();
}

void WatchedAudioDevice::lookForStall()
{
    if (opened && inner != nullptr)
        watch.look (started, relay.blocks.load (std::memory_order_relaxed), now());
}

void WatchedAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (callback == nullptr || ! opened || inner == nullptr)
    {
        stop();
        return;
    }

    // Starting the same callback again leaves the running stream uninterrupted.
    if (started && relay.target == callback)
        return;

    stop();

    // Set while the inner device is stopped and before it starts, so the first block already finds
    // its target.
    relay.target = callback;
    relay.threadNoted = false;
    watch.restart (relay.blocks.load());
    inner->start (&relay);
    started = true;
}

void WatchedAudioDevice::stop()
{
    if (! started)
        return;

    started = false;
    if (inner != nullptr)
        inner->stop(); // no relay call after this returns; it tells the target that it stopped
    // Cleared last, because audioDeviceStopped reaches the callback through this pointer.
    relay.target = nullptr;
}

bool WatchedAudioDevice::isPlaying()
{
    return started && isOpen();
}

//==============================================================================
juce::StringArray WatchedAudioDevice::getOutputChannelNames() { return inner != nullptr ? inner->getOutputChannelNames() : juce::StringArray(); }
// With no inner device, as after a stalled one was given away, these queries answer with an empty,
// zero or false value.
juce::StringArray WatchedAudioDevice::getInputChannelNames() { return inner != nullptr ? inner->getInputChannelNames() : juce::StringArray(); }
juce::Array<double> WatchedAudioDevice::getAvailableSampleRates() { return inner != nullptr ? inner->getAvailableSampleRates() : juce::Array<double>(); }
juce::Array<int> WatchedAudioDevice::getAvailableBufferSizes() { return inner != nullptr ? inner->getAvailableBufferSizes() : juce::Array<int>(); }
int WatchedAudioDevice::getDefaultBufferSize() { return inner != nullptr ? inner->getDefaultBufferSize() : 0; }
int WatchedAudioDevice::getCurrentBufferSizeSamples() { return inner != nullptr ? inner->getCurrentBufferSizeSamples() : 0; }
double WatchedAudioDevice::getCurrentSampleRate() { return inner != nullptr ? inner->getCurrentSampleRate() : 0.0; }
int WatchedAudioDevice::getCurrentBitDepth() { return inner != nullptr ? inner->getCurrentBitDepth() : 0; }
juce::BigInteger WatchedAudioDevice::getActiveOutputChannels() const { return inner != nullptr ? inner->getActiveOutputChannels() : juce::BigInteger(); }
juce::BigInteger WatchedAudioDevice::getActiveInputChannels() const { return inner != nullptr ? inner->getActiveInputChannels() : juce::BigInteger(); }
int WatchedAudioDevice::getOutputLatencyInSamples() { return inner != nullptr ? inner->getOutputLatencyInSamples() : 0; }
int WatchedAudioDevice::getInputLatencyInSamples() { return inner != nullptr ? inner->getInputLatencyInSamples() : 0; }
int WatchedAudioDevice::getXRunCount() const noexcept { return inner != nullptr ? inner->getXRunCount() : 0; }
bool WatchedAudioDevice::hasControlPanel() const { return inner != nullptr && inner->hasControlPanel(); }
bool WatchedAudioDevice::showControlPanel() { return inner != nullptr && inner->showControlPanel(); }
bool WatchedAudioDevice::setAudioPreprocessingEnabled (bool enabled) { return inner != nullptr && inner->setAudioPreprocessingEnabled (enabled); }

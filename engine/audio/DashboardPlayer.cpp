/*
 * Plays test sounds or clips through a device callback of its own. A start that goes ahead passes
 * through begin, which takes the callback off the device, pauses the engine's signal and stores
 * the output masks; it then sets what to play, raises a playing flag and registers the callback.
 * The callback moves through the remaining sounds or clips by itself and clears the flag at the
 * end. It stays registered, and the engine paused, until stop or another start.
 */
#include "engine/audio/DashboardPlayer.h"

#include "engine/audio/AudioEngine.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/signals/DashboardSounds.h"
#include "engine/signals/SyntheticSounds.h"

#include <algorithm>
#include <cmath>

DashboardPlayer::DashboardPlayer (AudioEngine& e) : engine (e)
{
    // Both channels exist even in an empty clip; the zero length is what playClip tests to refuse
    // it.
    for (auto& clip : clips)
        clip.setSize (2, 0);
}

DashboardPlayer::~DashboardPlayer()
{
    stop();
}

void DashboardPlayer::setClipData (const std::array<ClipBytes, numClips>& data)
{
    jassert (! isPlaying());
    clipData = data;
    decodeClips();
}

void DashboardPlayer::prepare (double rate)
{
    // The negated form turns away NaN as well as zero and negative rates.
    if (! (rate > 0.0))
        return;
    sampleRate = rate;
    for (int i = 0; i < numSounds; ++i)
        sounds[(std::size_t) i] = makeTestSound (i, rate);
    decodeClips();
}

void DashboardPlayer::decodeClips()
{
    for (int i = 0; i < numClips; ++i)
    {
        const auto& bytes = clipData[(std::size_t) i];
        // Before the first prepare there is no rate to decode for, so the clips stay empty;
        // clipData is kept, and prepare decodes from it later.
        clips[(std::size_t) i] = sampleRate > 0.0 ? DashboardSounds::decodeClip (bytes.data, bytes.size, sampleRate)
                                                  : juce::AudioBuffer<float> (2, 0);
    }
}

std::uint64_t DashboardPlayer::maskOf (const std::vector<int>& outputs) noexcept
{
    std::uint64_t mask = 0;
    // Outputs 0 and 2 give binary 101, which is 5. A repeated output sets the same bit and so
    // plays once, and the range test keeps the shift below the mask's 64 bits.
    for (int ch : outputs)
        if (ch >= 0 && ch < maxOutputs)
            mask |= std::uint64_t (1) << ch;
    return mask;
}

bool DashboardPlayer::begin (const std::vector<int>& left, const std::vector<int>& right)
{
    // The audio thread is off the player before the new sound's state is written, so that
    // no block of the old sound can store its position over the new one's.
    silence();
    // Paused only once over a run of sounds that replace each other, so that the single restore in
    // stop matches it.
    if (! engineHeld)
    {
        enginePause.pause();
        engineHeld = true;
    }
    // The audio thread reads the groups only after it sees a playing flag set below.
    leftMask.store (maskOf (left));
    rightMask.store (maskOf (right));
    return true;
}

void DashboardPlayer::registerCallback()
{
    if (registered)
        return;
    registered = true;
    // The manager calls audioDeviceAboutToStart first, which makes the sounds for the
    // device's rate when it differs from the one they were made for.
    engine.deviceManager.addAudioCallback (this);
}

bool DashboardPlayer::playSound (int band, float panPercent, const std::vector<int>& left, const std::vector<int>& right)
{
    if (! begin (left, right))
        return false;
    float l = 1.0f, r = 1.0f;
    DashboardSounds::panGains (panPercent, l, r);
    gainLeft.store (l);
    gainRight.store (r);
    synthIndex.store (juce::jlimit (0, numSounds - 1, band));
    synthPosition.store (0);
    synthRemaining.store (0);
    synthPlaying.store (true);
    registerCallback();
    return true;
}

bool DashboardPlayer::playSequence (float panPercent, const std::vector<int>& left, const std::vector<int>& right)
{
    if (! begin (left, right))
        return false;
    float l = 1.0f, r = 1.0f;
    DashboardSounds::panGains (panPercent, l, r);
    gainLeft.store (l);
    gainRight.store (r);
    synthIndex.store (0);
    synthPosition.store (0);
    // Counts the sounds still to follow the current one, 2 here.
    synthRemaining.store (numSounds - 1);
    synthPlaying.store (true);
    registerCallback();
    return true;
}

bool DashboardPlayer::playClip (int point, bool continueToRight, const std::vector<int>& left, const std::vector<int>& right)
{
    // Checked before begin, so a refused clip takes no new pause; one already held stays until
    // stop.
    if (point < 0 || point >= numClips || clips[(std::size_t) point].getNumSamples() == 0)
    {
        silence();
        return false;
    }
    if (! begin (left, right))
        return false;
    realIndex.store (point);
    realPosition.store (0);
    // From point 3, 5 - 1 - 3 = 1 more clip follows; from point 4 none.
    realRemaining.store (continueToRight ? numClips - 1 - point : 0);
    realPlaying.store (true);
    registerCallback();
    return true;
}

void DashboardPlayer::silence()
{
    synthPlaying.store (false);
    realPlaying.store (false);
    if (registered)
    {
        // Blocks until the callback is not running.
        engine.deviceManager.removeAudioCallback (this);
        registered = false;
    }
}

void DashboardPlayer::stop()
{
    // Silence comes first, so that the engine's signal does not return under a sound still
    // playing.
    silence();
    if (engineHeld)
    {
        enginePause.restore();
        engineHeld = false;
    }
}

//==============================================================================
void DashboardPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr)
        deviceStarting (device->getCurrentSampleRate());
}

void DashboardPlayer::deviceStarting (double rate)
{
    // While sampleRate is still 0, any real device rate passes this test and makes the sounds.
    if (std::abs (rate - sampleRate) > 0.5)
        prepare (rate);
}

void DashboardPlayer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                        int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Cleared first because add accumulates, and outputs outside both masks must stay silent.
    clearOutputs (outputs, numOutputs, numSamples);
    if (numSamples <= 0 || outputs == nullptr)
        return;

    const std::uint64_t lm = leftMask.load(), rm = rightMask.load();
    const int usable = std::min (numOutputs, maxOutputs);

    // Adds a sample to every output of a mask.
    const auto add = [&] (std::uint64_t mask, int k, float v)
    {
        for (int ch = 0; ch < usable; ++ch)
            if ((mask >> ch) & 1u)
                if (auto* out = outputs[ch])
                    out[k] += v;
    };

    if (synthPlaying.load())
    {
        int index = juce::jlimit (0, numSounds - 1, synthIndex.load());
        int position = synthPosition.load();
        const float gl = gainLeft.load(), gr = gainRight.load();

        for (int k = 0; k < numSamples; ++k)
        {
            // The end is tested before each read, so the next sound starts inside the block: with
            // a sound of 1000 samples and blocks of 512, the second block switches at k = 488 and
            // leaves no gap.
            if (position >= (int) sounds[(std::size_t) index].size())
            {
                const int remaining = synthRemaining.load();
                if (remaining < 1)
                {
                    // Reached when a sample past the end is due, so a last sound that ends exactly
                    // with a block clears the flag only in the next one.
                    synthPlaying.store (false);
                    break;
                }
                synthRemaining.store (remaining - 1);
                index = std::min (index + 1, numSounds - 1);
                synthIndex.store (index);
                position = 0;
                // An empty sound costs one silent sample; the next pass then moves on or ends.
                if (sounds[(std::size_t) index].empty())
                    continue;
            }
            const float s = sounds[(std::size_t) index][(std::size_t) position] * soundGain;
            add (lm, k, s * gl);
            add (rm, k, s * gr);
            ++position;
        }
        synthPosition.store (position);
    }
    else if (realPlaying.load())
    {
        int index = juce::jlimit (0, numClips - 1, realIndex.load());
        int position = realPosition.load();

        for (int k = 0; k < numSamples; ++k)
        {
            if (position >= clips[(std::size_t) index].getNumSamples())
            {
                const int remaining = realRemaining.load();
                if (remaining < 1)
                {
                    realPlaying.store (false);
                    break;
                }
                realRemaining.store (remaining - 1);
                index = std::min (index + 1, numClips - 1);
                realIndex.store (index);
                position = 0;
                // Unlike an empty synthetic sound, which is skipped, an empty clip ends the whole
                // run.
                if (clips[(std::size_t) index].getNumSamples() == 0)
                {
                    realPlaying.store (false);
                    break;
                }
            }
            const auto& clip = clips[(std::size_t) index];
            add (lm, k, clip.getSample (0, position) * clipGain);
            add (rm, k, clip.getSample (1, position) * clipGain);
            ++position;
        }
        realPosition.store (position);
    }
}

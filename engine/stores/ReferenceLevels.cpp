/*
 * Holds the reference levels in one process-wide object and moves them between its atomics and a
 * settings file. The first getInstance opens the file and has reload copy the stored numbers,
 * clamped, into the atomics; later changes to the atomics reach the disk only through save. The
 * calibration path and the loopback latencies have no atomics: they live in the settings file
 * object and are written as soon as they are set. The file pointer is plain and unlocked, so the
 * functions using it belong to one thread. They return early while it is null.
 */
#include "engine/stores/ReferenceLevels.h"

#include "engine/stores/SettingsFileGuard.h"
#include "engine/stores/SettingsFileOptions.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace
{
    // Constant-initialised, so the defaults are in place before any code runs.
    ReferenceLevels instance;

    // These names are the stored format: after a rename, reload no longer finds the old entry and
    // takes the default instead.
    const char* const keyOutputRef = "outputRefDBFS";
    const char* const keyTargetSpl = "targetSPL";
    const char* const keyMicRefSpl = "micRefSPL";
    const char* const keyMicCalOffset = "micCalOffset";
    const char* const keyMicCalibrated = "micCalibrated";
    const char* const keyInputTarget = "inputTargetDBFS";
    const char* const keyMicInputChannel = "micInputChannel";
    const char* const keyMicCalPath = "micCalPath";

    juce::String loopbackKey (const juce::String& device, double sampleRate, int bufferSize)
    {
        // Rounding the rate lets 47999.9999 and 48000.0 share one entry. A device "X" at 48000 Hz
        // with 256 samples gives "loopbackLatencyMs|X|48000|256".
        return "loopbackLatencyMs|" + device + "|" + juce::String (juce::roundToInt (sampleRate)) + "|"
               + juce::String (bufferSize);
    }

    // A stored number, clamped to lo..hi; the default when it is absent or not a finite
    // number (a text such as "abc" included).
    float readClamped (const juce::PropertySet& settings, const char* key, float fallback, float lo, float hi)
    {
        // The test follows the cast because a finite double such as 1e39 is too large for a float
        // and becomes infinite there; it then yields the default, not the end of the range.
        const auto value = (float) readSettingsNumber (settings, key, (double) fallback);
        if (! std::isfinite (value))
            return fallback;
        // With the output reference's range of -60 to 0, a stored 5 loads as 0 and a stored -75 as
        // -60.
        return juce::jlimit (lo, hi, value);
    }
}

ReferenceLevels& ReferenceLevels::getInstance()
{
    static std::once_flag bound;
    // Threads that arrive during the first call wait here until reload is done, so none gets the
    // instance with the file half bound.
    std::call_once (bound, []
    {
        const auto options = getSettingsOptions();
        // The instance keeps a raw pointer, which lets its constructor be constexpr; ownership
        // therefore passes out of the unique_ptr and ends in the exit handler.
        instance.settingsFile = openSettingsFile (options).release();
        std::atexit (deleteSettingsFileAtExit);
        instance.reload();
    });
    return instance;
}

void ReferenceLevels::deleteSettingsFileAtExit()
{
    // The destructor of a PropertiesFile writes changes still pending. Clearing the pointer
    // afterwards turns a later save or lookup into a no-op.
    delete instance.settingsFile;
    instance.settingsFile = nullptr;
}

juce::PropertiesFile::Options ReferenceLevels::getSettingsOptions()
{
    return settingsFileOptions ("Tolm Reference Levels");
}

void ReferenceLevels::useSettingsFile (const juce::File& file)
{
    getInstance(); // binds the usual file first, so the process-exit deletion is registered

    // The old file object goes only after its replacement is in place. The reload then overwrites
    // the atomics, so levels changed but not saved are lost, and keys absent from the new file
    // return to their defaults.
    auto* previous = settingsFile;
    settingsFile = openSettingsFile (file, getSettingsOptions()).release();
    delete previous;
    reload();
}

juce::File ReferenceLevels::getSettingsFile() const
{
    return settingsFile != nullptr ? settingsFile->getFile() : juce::File();
}

void ReferenceLevels::save()
{
    if (settingsFile == nullptr)
        return;

    // Values are written as they stand, without clamping; one outside its range is pulled in at
    // the next reload.
    settingsFile->setValue (keyOutputRef, (double) outputRefDBFS.load());
    settingsFile->setValue (keyTargetSpl, (double) targetSPL.load());
    settingsFile->setValue (keyMicRefSpl, (double) micRefSPL.load());
    settingsFile->setValue (keyMicCalOffset, (double) micCalOffset.load());
    settingsFile->setValue (keyMicCalibrated, micCalibrated.load());
    settingsFile->setValue (keyInputTarget, (double) inputTargetDBFS.load());
    settingsFile->setValue (keyMicInputChannel, micInputChannel.load());
    // Writes now instead of waiting for the delay set in the options, and does nothing when no
    // value has changed.
    settingsFile->saveIfNeeded();
}

void ReferenceLevels::reload()
{
    if (settingsFile == nullptr)
        return;

    // Reads the properties already held in memory, not the disk. Each atomic is stored separately,
    // so another thread may briefly see a new micCalOffset beside the old micCalibrated.
    const auto& s = *settingsFile;
    outputRefDBFS = readClamped (s, keyOutputRef, defaultOutputRefDBFS, minOutputRefDBFS, maxOutputRefDBFS);
    targetSPL = readClamped (s, keyTargetSpl, defaultTargetSPL, minTargetSPL, maxTargetSPL);
    micRefSPL = readClamped (s, keyMicRefSpl, defaultMicRefSPL, minMicRefSPL, maxMicRefSPL);
    micCalOffset = readClamped (s, keyMicCalOffset, defaultMicCalOffset, minMicCalOffset, maxMicCalOffset);
    micCalibrated = s.getBoolValue (keyMicCalibrated, false);
    inputTargetDBFS = readClamped (s, keyInputTarget, defaultInputTargetDBFS, minInputTargetDBFS, maxInputTargetDBFS);
    micInputChannel = juce::jlimit (minMicInputChannel, maxMicInputChannel, s.getIntValue (keyMicInputChannel, 0));
}

void ReferenceLevels::resetToDefaults() noexcept
{
    // The file keeps the former values until save is called; a reload before that brings them
    // back.
    outputRefDBFS = defaultOutputRefDBFS;
    targetSPL = defaultTargetSPL;
    micRefSPL = defaultMicRefSPL;
    micCalOffset = defaultMicCalOffset;
    micCalibrated = false;
    inputTargetDBFS = defaultInputTargetDBFS;
}

void ReferenceLevels::setMicCalPath (const juce::String& path)
{
    if (settingsFile == nullptr)
        return;

    if (path.isNotEmpty())
        settingsFile->setValue (keyMicCalPath, path);
    else
        settingsFile->removeValue (keyMicCalPath);

    settingsFile->saveIfNeeded();
}

juce::String ReferenceLevels::getMicCalPath() const
{
    if (settingsFile == nullptr)
        return {};
    return settingsFile->getValue (keyMicCalPath, {});
}

void ReferenceLevels::setLoopbackLatency (const juce::String& device, double sampleRate, int bufferSize, float latencyMs)
{
    // A rate that is not finite cannot be rounded into a key, and such a latency would be refused
    // when read back.
    if (settingsFile == nullptr || ! std::isfinite (latencyMs) || ! std::isfinite (sampleRate))
        return;

    settingsFile->setValue (loopbackKey (device, sampleRate, bufferSize), (double) latencyMs);
    settingsFile->saveIfNeeded();
}

bool ReferenceLevels::getLoopbackLatency (const juce::String& device, double sampleRate, int bufferSize,
                                          float& latencyMs) const
{
    if (settingsFile == nullptr || ! std::isfinite (sampleRate))
        return false;

    const auto key = loopbackKey (device, sampleRate, bufferSize);
    if (! settingsFile->containsKey (key))
        return false;
    // NaN marks unreadable text because any finite fallback, 0 included, could be a real latency.
    const double value = readSettingsNumber (*settingsFile, key, std::numeric_limits<double>::quiet_NaN());
    if (! std::isfinite (value))
        return false;
    latencyMs = (float) value;
    return true;
}

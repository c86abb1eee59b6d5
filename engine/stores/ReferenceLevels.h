#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>

// The process-wide reference levels that tie digital levels to sound pressure, kept in the
// settings file "Tolm Reference Levels.settings" (in ~/.config/Tolm on Linux).
//
// The values are public atomics: any thread may read them while the message thread writes
// them. They hold their defaults from program load. The first getInstance binds the
// settings file and loads it; save, reload, setMicCalPath and getMicCalPath run on the
// message thread only.
class ReferenceLevels
{
public:
    static ReferenceLevels& getInstance();

    // Writes the seven values and saves the file at once. Nothing when no file is bound.
    void save();
    // Reads the seven values from the file, clamped to their ranges. Nothing when no file
    // is bound.
    void reload();
    // Restores the defaults of all values but micInputChannel; saves nothing.
    void resetToDefaults() noexcept;

    // Remembers the microphone-calibration file (an empty path forgets it); saves at once.
    void setMicCalPath (const juce::String& path);
    // The remembered calibration path; "" when none or no file is bound.
    juce::String getMicCalPath() const;

    // Remembers the loopback latency measured on a device set-up (device name, sample
    // rate rounded to 1 Hz, buffer size); saves at once. Each set-up keeps its own.
    void setLoopbackLatency (const juce::String& device, double sampleRate, int bufferSize, float latencyMs);
    // The latency remembered for the set-up; false (ms untouched) when there is none or
    // it is not a finite number.
    bool getLoopbackLatency (const juce::String& device, double sampleRate, int bufferSize, float& latencyMs) const;

    // Binds the store to another settings file and loads it (tests and tools use it to keep
    // away from the user's own settings). Message thread.
    void useSettingsFile (const juce::File& file);
    // The bound settings file; a default File when none is bound.
    juce::File getSettingsFile() const;

    // The options of the settings file; getDefaultFile() gives its usual location.
    static juce::PropertiesFile::Options getSettingsOptions();

    // Default values and the ranges applied on load.
    static constexpr float defaultOutputRefDBFS = -20.0f, minOutputRefDBFS = -60.0f, maxOutputRefDBFS = 0.0f;
    static constexpr float defaultTargetSPL = 85.0f, minTargetSPL = 50.0f, maxTargetSPL = 110.0f;
    static constexpr float defaultMicRefSPL = 94.0f, minMicRefSPL = 50.0f, maxMicRefSPL = 130.0f;
    static constexpr float defaultMicCalOffset = 0.0f, minMicCalOffset = -60.0f, maxMicCalOffset = 200.0f;
    static constexpr float defaultInputTargetDBFS = -18.0f, minInputTargetDBFS = -60.0f, maxInputTargetDBFS = -3.0f;
    static constexpr int minMicInputChannel = 0, maxMicInputChannel = 1;

    std::atomic<float> outputRefDBFS { defaultOutputRefDBFS };
    std::atomic<float> targetSPL { defaultTargetSPL };
    std::atomic<float> micRefSPL { defaultMicRefSPL };
    std::atomic<float> micCalOffset { defaultMicCalOffset };
    std::atomic<bool> micCalibrated { false };
    std::atomic<float> inputTargetDBFS { defaultInputTargetDBFS };
    std::atomic<int> micInputChannel { 0 };

    constexpr ReferenceLevels() noexcept = default;

private:
    static void deleteSettingsFileAtExit();

    juce::PropertiesFile* settingsFile = nullptr; // owned; deleted at process exit
};

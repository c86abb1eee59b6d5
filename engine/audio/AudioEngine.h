#pragma once

#include "engine/filters/Biquad.h"
#include "engine/filters/PeakingBand.h"
#include "engine/signals/PinkNoiseFilter.h"
#include "engine/audio/EngineDeviceManager.h"
#include "engine/audio/SpectrumAnalyser.h"
#include "engine/audio/TransferFunctionWorker.h"
#include "engine/io/SndfileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The program's one audio object. It owns the audio device manager (JUCE's, with the
// program's own JACK device type: EngineDeviceManager), plays the shared
// test signal (pink noise or a looping audio file) at an adjustable gain through the
// 31-band equaliser and the crossover and peaking filters to every output channel, and
// feeds three analysers: the output analyser (the generated signal after the gain), the
// input analyser (the microphone channel, also while silent) and the transfer-function
// worker (both together).
//
// Threads:
//  - Message thread: construction, initialiseAudio, setSource, stop, loadAudioFile, the
//    filter designs and every write of the public switches. Construction and openDevice
//    may run on another thread before anything else uses the engine (AudioDeviceOpening
//    opens the device while the splash is up); the message thread takes the engine over
//    only after that thread has finished.
//  - Audio thread: the device callback. It never waits on a lock and never allocates: the
//    filter coefficients reach it through try-locks (when the message thread holds one
//    for a moment, the block runs with the coefficients it already has), and its work
//    buffers are sized before the device starts (a longer block is processed in pieces).
//  - The device-start thread may call audioDeviceAboutToStart / audioDeviceStopped. A
//    device that starts at another rate has every rate-dependent filter designed again
//    there, from the settings it was last designed for, before its first callback.
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::AudioIODeviceType::Listener
{
public:
    static constexpr int numEqBands = 31;
    static constexpr int maxCascadeSections = 4;
    static constexpr int readAheadSamples = 32768;

    AudioEngine();
    ~AudioEngine() override;

    //==============================================================================
    // Device

    // Opens the system's default device with 2 inputs and 2 outputs (an error is ignored:
    // without a device the engine stays silent and keeps working), takes the microphone
    // channel from the reference levels, registers the engine as the first audio callback
    // and as a listener of every device type. The device is opened only when openDevice
    // has not opened it already.
    void initialiseAudio();

    // initialiseAudio without a device for now, while the device is still opening
    // elsewhere (AudioDeviceOpening, left to its thread when its driver did not answer):
    // openError says so, nothing touches the device types (a scan would wait on that
    // driver too) and reconnectDevice answers the same. openPendingDevice then opens the
    // device here, once that opening has finished. Message thread.
    void initialiseWithDeviceStillOpening();
    void openPendingDevice();
    bool isDeviceStillOpening() const noexcept { return deviceStillOpening; }

    // What openError says meanwhile.
    static juce::String stillOpeningMessage();

    // The slow part of initialiseAudio on its own: scans the device types and opens the
    // default device (a JACK client takes a few hundred milliseconds to open, seconds on a
    // busy machine), setting openError. Touches only the device manager, so it may run on
    // another thread while nothing else uses the engine. Once per engine.
    void openDevice();

    // Undoes initialiseAudio (also when the engine was registered as a callback directly)
    // and closes the device. Calling it again does nothing.
    void shutdownAudio();

    // After the device went away (isOpen false, such as a JACK client whose server
    // stopped, or an ALSA device that stopped calling back): forgets the dead device
    // object, keeping its set-up for reconnectDevice, and tells the device manager's
    // listeners. Nothing while a device is open or none is. Message thread. Deleting the
    // dead device is safe at any moment and does not wait: the program's JACK device
    // (JackAudioDevice) closes its JACK client in its destructor, after which the JACK
    // library calls nothing of it; a watched ALSA device (WatchedAudioDevice) whose thread
    // is stuck in the driver hands it to StalledDeviceHolder instead of closing it.
    void closeLostDevice();

    // Opens a device again: drops a dead device, rescans the current device type and opens
    // the last set-up that named a device when the type lists it again, else the type's
    // default device. "" once a device is open, else the error for the user. Message thread.
    juce::String reconnectDevice();

    // The name of the last device that was open; "" when none ever was. Message thread.
    juce::String lastDeviceName() const;

    // The error of the last attempt to open a device at start or by reconnectDevice; ""
    // after a success. Message thread.
    juce::String openError;

    // Registers a screen's own audio callback on the device manager. While no device is
    // open nothing will ever call it, so the request is also remembered for the device
    // watch, which then tells the user instead of letting the screen look as if it ran.
    // Message thread.
    void addScreenCallback (juce::AudioIODeviceCallback* callback);

    // True once since a screen asked for the device while none was open (addScreenCallback);
    // reading it clears it. Message thread.
    bool takeUnservedDeviceRequest() noexcept { return std::exchange (unservedDeviceRequest, false); }

    //==============================================================================
    // Sources

    // Starts the engine's signal: 0 silence, 1 pink noise, 2 the loaded file. False (and
    // nothing changes) for 2 while no file is loaded. Resets both spectrum analysers; for
    // 2 drops a pending seek and starts the transport where it stood.
    bool setSource (int newSource);

    // Silences the engine's outputs and stops the file transport.
    void stop();

    // Opens an audio file for looping playback (WAV, AIFF, FLAC, Ogg Vorbis, MP3). On
    // success the transport holds the new file, stopped, at its start; setSource (2) plays
    // it. A file that cannot be opened or decoded returns false with a message for the
    // user in error, and everything (including a file that is playing) stays as it was.
    bool loadAudioFile (const juce::File& file, juce::String& error);
    bool loadAudioFile (const juce::File& file);

    // The loaded file stops sounding by itself when it turns out damaged while it plays (a
    // read ends before its declared length) or a block of it reaches +24 dBFS (a decoder
    // producing garbage): from that block on source 2 stays silent until another file is
    // loaded. The first call after that stops the engine's signal and returns the message
    // for the user ("파일을 열 수 없습니다: <name> — <reason>"); otherwise "". Message thread.
    juce::String takeFilePlaybackError();

    // Use counting of the transfer-function worker (message thread): the first use resets
    // it and enables it, the last release disables it.
    void acquireTransferFunction();
    void releaseTransferFunction();

    // RMS level in dBFS of the engine's pink noise before the output gain (about -14.15),
    // computed once per process from 96000 samples of a generator seeded 20240101.
    static float pinkNoiseRmsDbfs();

    // The process-wide white-noise generator behind the engine's pink noise, seeded
    // randomly on first use. The audio thread draws from it; tests may seed it while no
    // device runs.
    static juce::Random& whiteNoiseGenerator();

    //==============================================================================
    // Filters (message thread)

    // Redesigns the 31 equaliser bands: band i is a peaking section (Q 1.41) of gainsDb[i]
    // at the i-th one-third-octave centre; |gain| < 0.05 dB (or a gain that is not a
    // number) leaves the band pass-through. The running filters keep their memory. The
    // bands are designed at the device's rate, and again when a device starts at another.
    void setEQGains (const float* gainsDb);

    // Redesigns the crossover stage: a high-pass and a low-pass cascade (a corner <= 0
    // switches that cascade off; slope in dB/oct; type 0 Linkwitz-Riley, 1 Butterworth,
    // other Bessel) and one peaking section per band (Q at least 0.05; |gain| < 0.05 dB is
    // pass-through). Every section starts from zeroed memory. The stage is designed at the
    // device's rate, and again (from zeroed memory) when a device starts at another.
    void setChannelFilters (float hpHz, int hpSlope, int hpType, float lpHz, int lpSlope, int lpType,
                            const std::vector<PeakingBand>& peaks);

    // A crossover stage's sections; getChannelFilters returns them as last designed
    // (message thread), for displays and tests.
    struct ChannelFilterSections
    {
        std::array<Biquad, maxCascadeSections> highPass {};
        std::array<Biquad, maxCascadeSections> lowPass {};
        int highPassCount = 0;
        int lowPassCount = 0;
        std::vector<Biquad> peaking;
    };

    Biquad getEQBand (int band) const;
    ChannelFilterSections getChannelFilters() const;

    //==============================================================================
    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    // juce::AudioIODeviceType::Listener: when no device is open (a device that died, such
    // as a JACK client whose server went away, counts as not open), re-opens the last
    // device set-up that named a device; nothing when there never was one.
    void audioDeviceListChanged() override;

    //==============================================================================
    // Members, in construction order. Panels use the public ones directly.

    EngineDeviceManager deviceManager;

private:
    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readAheadThread { "Tolm Audio File Reader" };
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;

public:
    juce::AudioTransportSource transport;
    juce::String loadedFileName; // message thread

    std::unique_ptr<SpectrumAnalyser> outputAnalyser;
    std::unique_ptr<SpectrumAnalyser> inputAnalyser;
    std::unique_ptr<TransferFunctionWorker> transferFunction;
    int transferFunctionUsers = 0; // message thread only

    std::atomic<bool> running { false };
    std::atomic<bool> eqEnabled { false };
    std::atomic<float> outputGain { 1.0f };
    std::atomic<int> source { 0 };
    std::atomic<int> fileChannels { 2 };
    std::atomic<double> fileLengthSec { 0.0 };
    std::atomic<double> playPositionSec { 0.0 };
    std::atomic<double> pendingSeekSec { -1.0 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> micInputChannel { 0 };
    std::atomic<bool> crossoverEnabled { false };

private:
    // The crossover stage's settings as last set (setChannelFilters).
    struct ChannelFilterSettings
    {
        float hpHz = 0.0f;
        int hpSlope = 24, hpType = 0;
        float lpHz = 0.0f;
        int lpSlope = 24, lpType = 0;
        std::vector<PeakingBand> peaks;
    };

    static void designCascade (std::array<Biquad, maxCascadeSections>& sections, int& count, float freqHz,
                               int slopeDbPerOct, int type, bool highPass, double rate);

    void registerEngine();
    void rememberDeviceSetup();
    void allocateBlockBuffers (int capacity);
    void takeEqualiserCoefficients() noexcept;
    void takeChannelFilters() noexcept;
    void renderSource (int sourceNow, int offset, int numSamples) noexcept;
    void runEqualiser (float* samples, int numSamples) noexcept;
    void runChannelFilters (float* samples, int numSamples) noexcept;

    // Rate-dependent designs. Each filter stage keeps the settings it was designed from
    // and the rate it was designed at; the setters design at the running rate, and a
    // device that starts at another rate has every stage designed again from its kept
    // settings (designAgainAtRate, from audioDeviceAboutToStart). designMutex serialises
    // the message thread's designs with the device-start thread's; the audio thread never
    // takes it, so designing under it may allocate. Each design reaches the audio thread
    // through its stage's spin lock below.
    std::mutex designMutex;
    std::array<float, numEqBands> eqGainsDb {}; // under designMutex
    ChannelFilterSettings filterSettings;        // under designMutex
    double eqDesignRate = 0.0;                   // under designMutex
    double filterDesignRate = 0.0;               // under designMutex

    // Design one stage from its kept settings at rate and hand it over (designMutex held).
    void designEqualiser (double rate);
    void designChannelFilters (double rate);
    // Designs each stage that was designed at a rate other than rate (designMutex taken).
    void designAgainAtRate (double rate);

    // Equaliser: designed bands (under eqMutex) and the audio thread's running copy whose
    // memory persists across redesigns.
    std::array<Biquad, numEqBands> eqBands {};
    std::uint32_t eqSerial = 0;
    juce::SpinLock eqMutex;
    std::array<Biquad, numEqBands> runningEq {};
    std::uint32_t runningEqSerial = 0;

    // Crossover stage: designed set (under filterMutex), storage handed to
    // the audio thread when its peaking list needs more room, and the audio thread's
    // running set.
    ChannelFilterSections designedFilters;
    std::uint32_t filterSerial = 0;
    std::vector<Biquad> spareFilterStorage;
    juce::SpinLock filterMutex;
    ChannelFilterSections runningFilters;
    std::uint32_t runningFilterSerial = 0;

    std::atomic<bool> fileLoaded { false };
    juce::SpinLock fileSwitchLock; // held by loadAudioFile around the transport's source change
    SndfileReader* fileReader = nullptr; // the loaded file's reader, owned by readerSource; under fileSwitchLock

    enum FileFault : int { noFault = 0, damagedFile = 1, tooLoudFile = 2 };
    std::atomic<int> fileFault { noFault }; // set by the audio thread, cleared by loadAudioFile
    bool fileFaultReported = false;         // message thread
    PinkNoiseFilter pinkState;

    // Audio-thread work buffers, sized before the device starts.
    std::vector<float> generatedBlock;
    std::vector<float> processedBlock;
    juce::AudioBuffer<float> fileBuffer;
    int blockCapacity = 0;

    juce::Array<juce::AudioIODeviceType*> listenedTypes;
    juce::AudioDeviceManager::AudioDeviceSetup lastDeviceSetup; // message thread
    bool deviceOpened = false; // set by openDevice
    bool deviceStillOpening = false; // message thread
    bool unservedDeviceRequest = false;                         // message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};

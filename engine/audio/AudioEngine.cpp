#include "engine/audio/AudioEngine.h"

#include "engine/filters/CrossoverDesign.h"
#include "engine/filters/GraphicEqualiser.h"
#include "engine/dsp/DspHelpers.h"
#include "engine/io/PlayableAudioFile.h"
#include "engine/stores/ReferenceLevels.h"

#include <cmath>

namespace
{
    constexpr float minPeakingQ = 0.05f;

    // Work buffers hold at least this many samples, so that the callback works (in
    // pieces) before any device has announced its block size.
    constexpr int minBlockCapacity = 512;

}

AudioEngine::AudioEngine()
{
    outputAnalyser = std::make_unique<SpectrumAnalyser> (16384, 0.0f);
    inputAnalyser = std::make_unique<SpectrumAnalyser> (16384, 0.0f);

    transferFunction = std::make_unique<TransferFunctionWorker>();
    TransferFunctionWorker::Settings transferSettings;
    transferSettings.averaging = 0.85f;
    transferFunction->setSettings (transferSettings);

    formatManager.registerBasicFormats();
    // The read-ahead thread starts with the first file (loadAudioFile): until then it has
    // nothing to read and would only wake every half second.

    // Created here so that the audio thread never runs its first-use initialisation.
    (void) whiteNoiseGenerator();
    (void) thirdOctaveCentres();

    allocateBlockBuffers (minBlockCapacity);
}

AudioEngine::~AudioEngine()
{
    shutdownAudio();
    transport.setSource (nullptr);
    fileReader = nullptr;
    readerSource.reset();
    readAheadThread.stopThread (2000);
}

//==============================================================================
void AudioEngine::openDevice()
{
    if (std::exchange (deviceOpened, true))
        return;
    openError = deviceManager.initialise (2, 2, nullptr, true);
    rememberDeviceSetup();
}

void AudioEngine::initialiseAudio()
{
    openDevice();
    registerEngine();
}

juce::String AudioEngine::stillOpeningMessage()
{
    return juce::String::fromUTF8 ("오디오 장치를 아직 여는 중입니다: 드라이버(JACK 서버)가 응답하지 않습니다. "
                                   "응답하면 바로 엽니다.");
}

void AudioEngine::initialiseWithDeviceStillOpening()
{
    deviceStillOpening = true;
    openError = stillOpeningMessage();
    micInputChannel = std::max (0, ReferenceLevels::getInstance().micInputChannel.load());
    // No device: the manager starts nothing and scans nothing here.
    deviceManager.addAudioCallback (this);
}

void AudioEngine::openPendingDevice()
{
    if (! std::exchange (deviceStillOpening, false))
        return;
    openError.clear();
    openDevice();
    registerEngine();
    // The screens that show the device learn of it, also when none opened.
    deviceManager.sendChangeMessage();
}

void AudioEngine::registerEngine()
{
    micInputChannel = std::max (0, ReferenceLevels::getInstance().micInputChannel.load());

    deviceManager.addAudioCallback (this);

    // getAvailableDeviceTypes scans the devices first when that is still needed.
    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        if (type != nullptr && ! listenedTypes.contains (type))
        {
            type->addListener (this);
            listenedTypes.add (type);
        }
    }
}

void AudioEngine::shutdownAudio()
{
    for (auto* type : listenedTypes)
        type->removeListener (this);
    listenedTypes.clear();

    // Also when the engine was registered by someone else: the manager outlives every
    // other member, so it must not call back into a half-destroyed engine.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void AudioEngine::rememberDeviceSetup()
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    deviceManager.getAudioDeviceSetup (setup);

    if (setup.inputDeviceName.isNotEmpty() || setup.outputDeviceName.isNotEmpty())
        lastDeviceSetup = setup;
}

void AudioEngine::audioDeviceListChanged()
{
    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        rememberDeviceSetup();

        if (device->isOpen())
            return;

        // The device object outlived its device (for instance a JACK client whose server
        // stopped): drop it so that a fresh one can be opened.
        deviceManager.closeAudioDevice();
    }

    // The manager forgets the device names when an attempt to open fails, so the engine
    // keeps the last set-up that named a device. Without one there is nothing to re-open.
    if (lastDeviceSetup.inputDeviceName.isEmpty() && lastDeviceSetup.outputDeviceName.isEmpty())
        return;

    deviceManager.setAudioDeviceSetup (lastDeviceSetup, false);
}

void AudioEngine::closeLostDevice()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || device->isOpen())
        return;

    rememberDeviceSetup();
    deviceManager.closeAudioDevice();
    // Closing sends no change message; the device selector must show that nothing is open
    // so that choosing the device again opens it.
    deviceManager.sendChangeMessage();
}

void AudioEngine::addScreenCallback (juce::AudioIODeviceCallback* callback)
{
    if (callback == nullptr)
        return;

    deviceManager.addAudioCallback (callback);

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        unservedDeviceRequest = true;
}

juce::String AudioEngine::reconnectDevice()
{
    // A scan now would wait on the driver that has not answered the opening.
    if (deviceStillOpening)
        return openError;

    if (auto* device = deviceManager.getCurrentAudioDevice())
    {
        if (device->isOpen())
            return {};
        closeLostDevice();
    }

    auto* type = deviceManager.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return "No audio device type is available.";

    // A JACK server started after the last scan is found only by a new scan.
    type->scanForDevices();
    const auto inputs = type->getDeviceNames (true);
    const auto outputs = type->getDeviceNames (false);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    deviceManager.getAudioDeviceSetup (setup);

    const bool lastListed = (lastDeviceSetup.inputDeviceName.isNotEmpty() || lastDeviceSetup.outputDeviceName.isNotEmpty())
                            && (lastDeviceSetup.inputDeviceName.isEmpty() || inputs.contains (lastDeviceSetup.inputDeviceName))
                            && (lastDeviceSetup.outputDeviceName.isEmpty() || outputs.contains (lastDeviceSetup.outputDeviceName));
    if (lastListed)
    {
        setup = lastDeviceSetup;
    }
    else
    {
        if (inputs.isEmpty() && outputs.isEmpty())
            return "No " + type->getTypeName() + " device found.";
        setup.inputDeviceName = inputs[juce::jmax (0, type->getDefaultDeviceIndex (true))];
        setup.outputDeviceName = outputs[juce::jmax (0, type->getDefaultDeviceIndex (false))];
    }

    auto error = deviceManager.setAudioDeviceSetup (setup, true);
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || ! device->isOpen())
        return openError = (error.isNotEmpty() ? error : juce::String ("The device did not open."));

    openError.clear();
    rememberDeviceSetup();
    return {};
}

juce::String AudioEngine::lastDeviceName() const
{
    return lastDeviceSetup.outputDeviceName.isNotEmpty() ? lastDeviceSetup.outputDeviceName
                                                         : lastDeviceSetup.inputDeviceName;
}

//==============================================================================
bool AudioEngine::setSource (int newSource)
{
    if (newSource == 2 && readerSource == nullptr)
        return false;

    // Leaving the file while a device pulls it: the transport is stopped now, while the
    // audio thread still confirms a stop within one block (a transport left playing but
    // no longer pulled makes a later stop wait a whole second). The position stays, so
    // source 2 resumes the file where it left off.
    if (newSource != 2 && source.load() == 2 && running.load() && transport.isPlaying())
        if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->isPlaying())
            transport.stop();

    source = newSource;
    outputAnalyser->reset();
    inputAnalyser->reset();

    if (newSource == 2)
    {
        pendingSeekSec = -1.0;
        transport.start();
    }

    running = true;
    return true;
}

void AudioEngine::stop()
{
    // The transport only confirms a stop from inside its audio callback (it waits up to a
    // second for that), so it is stopped while the engine still pulls it.
    transport.stop();
    running = false;
}

bool AudioEngine::loadAudioFile (const juce::File& file)
{
    juce::String ignored;
    return loadAudioFile (file, ignored);
}

bool AudioEngine::loadAudioFile (const juce::File& file, juce::String& error)
{
    const auto name = file.getFileName();

    // Refuses, with the reason, what cannot be played safely; nothing has changed then.
    auto reader = openPlayableAudioFile (file, error);
    if (reader == nullptr)
        return false;

    auto* const newReader = reader.get();

    const double fileRate = reader->sampleRate;
    const int channels = (int) reader->numChannels; // the file's first two at most
    const juce::int64 length = reader->lengthInSamples;

    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    newSource->setLooping (true);

    transport.stop();
    if (! readAheadThread.isThreadRunning() && ! readAheadThread.startThread())
    {
        error = juce::String::fromUTF8 ("파일을 열 수 없습니다: ") + name
                + juce::String::fromUTF8 (" — 파일 읽기 스레드를 시작할 수 없습니다");
        return false;
    }
    {
        const juce::SpinLock::ScopedLockType lock (fileSwitchLock);
        transport.setSource (newSource.get(), readAheadSamples, &readAheadThread, fileRate, channels);
        fileReader = newReader;
        fileFault = noFault;
    }
    fileFaultReported = false;
    readerSource = std::move (newSource); // the previous source is freed after the switch

    fileLoaded = true;
    loadedFileName = name;
    fileChannels = juce::jlimit (1, 2, channels);
    fileLengthSec = (double) length / fileRate;
    playPositionSec = 0.0;
    pendingSeekSec = -1.0;
    return true;
}

juce::String AudioEngine::takeFilePlaybackError()
{
    const int fault = fileFault.load();
    if (fault == noFault || fileFaultReported)
        return {};

    fileFaultReported = true;
    if (source.load() == 2)
        stop();

    const auto reason = fault == damagedFile ? SndfileReader::damageReason() : SndfileReader::loudPlaybackReason();
    return juce::String::fromUTF8 ("파일을 열 수 없습니다: ") + loadedFileName + juce::String::fromUTF8 (" — ") + reason;
}

void AudioEngine::acquireTransferFunction()
{
    if (transferFunctionUsers++ == 0)
    {
        transferFunction->reset();
        transferFunction->setEnabled (true);
    }
}

void AudioEngine::releaseTransferFunction()
{
    if (transferFunctionUsers <= 0)
        return;

    if (--transferFunctionUsers == 0)
        transferFunction->setEnabled (false);
}

juce::Random& AudioEngine::whiteNoiseGenerator()
{
    static juce::Random generator = []
    {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return generator;
}

float AudioEngine::pinkNoiseRmsDbfs()
{
    static const float level = []
    {
        constexpr int count = 96000;
        juce::Random random (20240101);
        PinkNoiseFilter filter;
        double sumSquares = 0.0;

        for (int i = 0; i < count; ++i)
        {
            const float s = filter.next (nextWhiteNoise (random));
            sumSquares += (double) s * (double) s;
        }

        const double rms = std::sqrt (sumSquares / count);
        return (float) (20.0 * std::log10 (rms + 1e-12));
    }();
    return level;
}

//==============================================================================
void AudioEngine::setEQGains (const float* gainsDb)
{
    if (gainsDb == nullptr)
        return;

    const std::lock_guard<std::mutex> design (designMutex);
    std::copy (gainsDb, gainsDb + numEqBands, eqGainsDb.begin());
    designEqualiser (sampleRate.load());
}

void AudioEngine::setChannelFilters (float hpHz, int hpSlope, int hpType, float lpHz, int lpSlope, int lpType,
                                     const std::vector<PeakingBand>& peaks)
{
    // The copy allocates before any lock is taken.
    ChannelFilterSettings settings { hpHz, hpSlope, hpType, lpHz, lpSlope, lpType, peaks };

    const std::lock_guard<std::mutex> design (designMutex);
    std::swap (filterSettings, settings);
    designChannelFilters (sampleRate.load());
}

void AudioEngine::designAgainAtRate (double rate)
{
    const std::lock_guard<std::mutex> design (designMutex);

    if (eqDesignRate != rate)
        designEqualiser (rate);
    if (filterDesignRate != rate)
        designChannelFilters (rate);
}

void AudioEngine::designEqualiser (double rate)
{
    std::array<Biquad, numEqBands> designed {};
    for (int i = 0; i < numEqBands; ++i)
        GraphicEqualiser::designBand (designed[(size_t) i], i, eqGainsDb[(size_t) i], rate);

    {
        const juce::SpinLock::ScopedLockType lock (eqMutex);
        for (int i = 0; i < numEqBands; ++i)
            eqBands[(size_t) i].copyCoefficientsFrom (designed[(size_t) i]);
        ++eqSerial;
    }
    eqDesignRate = rate;
}

void AudioEngine::designCascade (std::array<Biquad, maxCascadeSections>& sections, int& count, float freqHz,
                                 int slopeDbPerOct, int type, bool highPass, double rate)
{
    if (! (freqHz > 0.0f))
    {
        count = 0;
        return;
    }

    const auto design = designCrossover (type, slopeDbPerOct, freqHz, rate, highPass);

    count = design.numSections();
    for (int i = 0; i < count; ++i)
    {
        auto& s = sections[(size_t) i];
        s.setCoefficients (design.section (i));
        s.resetState();
    }
}

void AudioEngine::designChannelFilters (double rate)
{
    const auto& c = filterSettings;

    // Everything that allocates happens before the spin lock.
    ChannelFilterSections set;
    designCascade (set.highPass, set.highPassCount, c.hpHz, c.hpSlope, c.hpType, true, rate);
    designCascade (set.lowPass, set.lowPassCount, c.lpHz, c.lpSlope, c.lpType, false, rate);

    set.peaking.resize (c.peaks.size()); // pass-through sections, memory zeroed
    for (size_t i = 0; i < c.peaks.size(); ++i)
    {
        const auto& p = c.peaks[i];
        const float q = std::isfinite (p.q) ? std::max (p.q, minPeakingQ) : minPeakingQ;
        set.peaking[i].setPeaking (p.freqHz, p.gainDb, q, rate);
    }

    std::vector<Biquad> storage;
    storage.reserve (c.peaks.size());

    {
        const juce::SpinLock::ScopedLockType lock (filterMutex);

        std::swap (designedFilters, set);
        if (spareFilterStorage.capacity() < designedFilters.peaking.size())
            std::swap (spareFilterStorage, storage);

        ++filterSerial;
    }
    filterDesignRate = rate;
    // The replaced set and storage are freed here, outside the spin lock.
}

Biquad AudioEngine::getEQBand (int band) const
{
    if (band < 0 || band >= numEqBands)
        return {};

    const juce::SpinLock::ScopedLockType lock (eqMutex);
    return eqBands[(size_t) band];
}

AudioEngine::ChannelFilterSections AudioEngine::getChannelFilters() const
{
    const juce::SpinLock::ScopedLockType lock (filterMutex);
    return designedFilters;
}

//==============================================================================
void AudioEngine::allocateBlockBuffers (int capacity)
{
    capacity = std::max (capacity, minBlockCapacity);
    generatedBlock.assign ((size_t) capacity, 0.0f);
    processedBlock.assign ((size_t) capacity, 0.0f);
    if (fileBuffer.getNumChannels() != 2 || fileBuffer.getNumSamples() != capacity)
        fileBuffer.setSize (2, capacity);
    fileBuffer.clear();
    blockCapacity = capacity;
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    int blockSize = minBlockCapacity;

    if (device != nullptr)
    {
        const double rate = device->getCurrentSampleRate();
        if (std::isfinite (rate) && rate > 0.0)
            sampleRate = rate;
        blockSize = std::max (1, device->getCurrentBufferSizeSamples());
    }

    // The filters were designed for the rate of the device that ran before; designed
    // again here, before the first callback, so none runs with its corners shifted by
    // the ratio of the rates.
    designAgainAtRate (sampleRate.load());

    outputAnalyser->reset();
    inputAnalyser->reset();

    transferFunction->setSampleRate (sampleRate.load());
    transferFunction->reset();

    pinkState.reset();

    allocateBlockBuffers (blockSize);
    transport.prepareToPlay (blockCapacity, sampleRate.load());

    // The manager mixes the callbacks' outputs in a buffer of its own, which it would
    // otherwise size in the device's first callbacks.
    if (device != nullptr)
        deviceManager.reserveCallbackBuffer (*device);
}

void AudioEngine::audioDeviceStopped()
{
    running = false;
    transport.releaseResources();
}

//==============================================================================
void AudioEngine::takeEqualiserCoefficients() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (eqMutex);
    if (! lock.isLocked() || eqSerial == runningEqSerial)
        return; // the message thread is writing: keep the coefficients we have

    for (size_t i = 0; i < runningEq.size(); ++i)
        runningEq[i].copyCoefficientsFrom (eqBands[i]);

    runningEqSerial = eqSerial;
}

void AudioEngine::takeChannelFilters() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (filterMutex);
    if (! lock.isLocked() || filterSerial == runningFilterSerial)
        return;

    const auto& from = designedFilters;
    auto& to = runningFilters;

    to.highPass = from.highPass;
    to.lowPass = from.lowPass;
    to.highPassCount = from.highPassCount;
    to.lowPassCount = from.lowPassCount;

    // Never allocates: when the running list is too small, it trades storage with the
    // spare that the message thread reserved for this.
    if (to.peaking.capacity() < from.peaking.size())
        std::swap (to.peaking, spareFilterStorage);

    if (to.peaking.capacity() >= from.peaking.size())
        to.peaking.assign (from.peaking.begin(), from.peaking.end());
    else
        to.peaking.clear(); // cannot happen: the spare always has room

    runningFilterSerial = filterSerial;
}

void AudioEngine::runEqualiser (float* samples, int numSamples) noexcept
{
    for (auto& band : runningEq)
        if (! band.isPassThrough())
            band.process (samples, numSamples);
}

void AudioEngine::runChannelFilters (float* samples, int numSamples) noexcept
{
    auto& f = runningFilters;

    for (int i = 0; i < f.highPassCount; ++i)
        f.highPass[(size_t) i].process (samples, numSamples);

    for (int i = 0; i < f.lowPassCount; ++i)
        f.lowPass[(size_t) i].process (samples, numSamples);

    for (auto& section : f.peaking)
        if (! section.isPassThrough())
            section.process (samples, numSamples);
}

void AudioEngine::renderSource (int sourceNow, int offset, int numSamples) noexcept
{
    float* out = generatedBlock.data();

    if (sourceNow == 1)
    {
        pinkState.fill (whiteNoiseGenerator(), out, numSamples);
        return;
    }

    std::fill (out, out + numSamples, 0.0f);

    if (sourceNow != 2 || ! fileLoaded.load())
        return;

    // The transport's seek reads its source without a lock of its own, so the audio thread
    // keeps away from the file while the message thread switches it; when the switch is
    // under way the block stays silent (the transport is stopped then anyway) and a seek
    // request waits for the next block.
    const juce::SpinLock::ScopedTryLockType lock (fileSwitchLock);
    if (! lock.isLocked())
        return;

    const double rate = sampleRate.load();

    if (offset == 0)
    {
        const double seek = pendingSeekSec.exchange (-1.0);
        if (seek >= 0.0 && rate > 0.0)
            transport.setNextReadPosition ((juce::int64) (seek * rate));
    }

    // Pulled also after a fault (its output then unused): the transport confirms a stop
    // only from here.
    const juce::AudioSourceChannelInfo info (&fileBuffer, 0, numSamples);
    transport.getNextAudioBlock (info);

    if (fileFault.load() != noFault)
        return;

    const int declared = fileChannels.load();
    const int c = declared > 0 ? std::min (fileBuffer.getNumChannels(), declared) : 1;

    // Nothing of a damaged file, and no block at the reader's bound, reaches the outputs.
    int fault = fileReader != nullptr && fileReader->isDamaged() ? damagedFile : noFault;
    for (int ch = 0; ch < c && fault == noFault; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (fileBuffer.getReadPointer (ch), numSamples);
        if (! (std::max (-range.getStart(), range.getEnd()) < SndfileReader::maxSampleValue))
            fault = tooLoudFile;
    }
    if (fault != noFault)
    {
        fileFault = fault;
        return;
    }

    if (c >= 1)
    {
        for (int ch = 0; ch < c; ++ch)
            juce::FloatVectorOperations::add (out, fileBuffer.getReadPointer (ch), numSamples);

        if (c > 1)
            juce::FloatVectorOperations::multiply (out, 1.0f / (float) c, numSamples);
    }

    playPositionSec = rate > 0.0 ? (double) transport.getNextReadPosition() / rate : 0.0;
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedNoDenormals noDenormals;

    if (numSamples <= 0)
        return;

    clearOutputs (outputChannelData, numOutputChannels, numSamples);

    // The microphone: the chosen input, or the last one when the device has fewer.
    const float* mic = micInputOf (inputChannelData, numInputChannels, micInputChannel.load());

    if (mic != nullptr)
        inputAnalyser->pushSamples (mic, numSamples);

    if (! running.load())
        return;

    const int sourceNow = source.load();
    const float gain = outputGain.load();
    const bool eqOn = eqEnabled.load();
    const bool crossoverOn = crossoverEnabled.load();

    if (eqOn)
        takeEqualiserCoefficients();
    if (crossoverOn)
        takeChannelFilters();

    // Normally one piece; a block longer than the buffers is processed in pieces.
    for (int offset = 0; offset < numSamples; offset += blockCapacity)
    {
        const int n = std::min (blockCapacity, numSamples - offset);

        renderSource (sourceNow, offset, n);
        juce::FloatVectorOperations::multiply (generatedBlock.data(), gain, n);

        outputAnalyser->pushSamples (generatedBlock.data(), n);

        float* processed = processedBlock.data();
        std::copy (generatedBlock.data(), generatedBlock.data() + n, processed);

        if (eqOn)
            runEqualiser (processed, n);
        if (crossoverOn)
            runChannelFilters (processed, n);

        for (int ch = 0; ch < numOutputChannels; ++ch)
            if (outputChannelData[ch] != nullptr)
                std::copy (processed, processed + n, outputChannelData[ch] + offset);

        if (mic != nullptr)
            transferFunction->pushSamples (generatedBlock.data(), mic + offset, n);
    }
}

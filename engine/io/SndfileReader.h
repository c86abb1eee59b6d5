#pragma once

#include "engine/io/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

// An audio file read through libsndfile (WAV, AIFF, FLAC, Ogg Vorbis/Opus, MP3), a decoder
// made for files from anywhere, behind JUCE's reader interface. It offers the first two
// channels of the file as floats. Every value it hands out is finite and within
// +-maxSampleValue (+24 dBFS), whatever the file holds.
//
// open refuses, with a reason for the user, what the program cannot play safely: sample
// rates outside 8-768 kHz, more than maxFileChannels channels, no frames or an unknown or absurd length (over
// maxLengthSeconds), and uncompressed
// files whose data chunk promises more than the file holds (a file cut short).
//
// A read that ends before the declared length is damage (a decoder that lost its way in a
// damaged file may return nothing, and then garbage from the same place): from then on
// every read gives silence and returns false, and isDamaged() is true.
//
// Threads: one thread at a time (the reader keeps a read position and a scratch buffer);
// JUCE's transport hands it from the message thread to its read-ahead thread. isDamaged
// may be asked from any thread (the audio thread included).
class SndfileReader : public juce::AudioFormatReader
{
public:
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;
    static constexpr int maxFileChannels = 8;
    static constexpr int maxPlayedChannels = 2;
    static constexpr float maxSampleValue = 15.848932f; // +24 dBFS
    static constexpr double maxLengthSeconds = 24.0 * 3600.0;

    // A reader of an opened regular file (it keeps the descriptor and reads nothing by
    // name), or null with the reason (Korean, for the user) why the file is refused.
    static std::unique_ptr<SndfileReader> open (RegularFile&& file, juce::String& reason);

    ~SndfileReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // The file's own channel count (numChannels is at most maxPlayedChannels).
    int getFileChannels() const noexcept { return fileChannels; }

    // True once a read ended before the declared length.
    bool isDamaged() const noexcept { return damaged.load (std::memory_order_relaxed); }

    // Why a damaged file stops, and why one whose decoded values reach maxSampleValue while
    // it plays does (Korean, for the user).
    static juce::String damageReason();
    static juce::String loudPlaybackReason();

private:
    SndfileReader (sf_private_tag* handle, RegularFile&& file, int fileChannels, const juce::String& formatName);

    RegularFile file;   // closed after sf_close (members end after the destructor body)
    sf_private_tag* handle;
    const int fileChannels;
    juce::int64 position = 0;
    std::vector<float> interleaved;
    std::atomic<bool> damaged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SndfileReader)
};

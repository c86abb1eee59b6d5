/*
 * Decodes an audio file through libsndfile and hands JUCE bounded float samples. The open function
 * checks the header's figures, and only when all pass does it build a reader that owns both the
 * libsndfile handle and the descriptor under it. After that readSamples works in blocks: it seeks
 * if needed, decodes interleaved frames into a scratch buffer, then spreads them over the
 * destination channels. The read position and the scratch buffer carry over between calls, and a
 * short read sets a flag that silences every later one.
 */
#include "engine/io/SndfileReader.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int framesPerRead = 4096;

    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    // libsndfile notes "data : <declared> (should be <present>)" (WAV) or
    // "SSND : ... (should be ...)" (AIFF) when the data chunk runs past the end of the file.
    bool dataChunkCutShort (SNDFILE* handle)
    {
        // The buffer is zeroed and one byte is held back, so the log ends in a zero however long
        // it is.
        char log[8192] = {};
        sf_command (handle, SFC_GET_LOG_INFO, log, (int) sizeof (log) - 1);

        juce::StringArray lines;
        lines.addLines (juce::String::fromUTF8 (log));

        for (const auto& line : lines)
        {
            const auto l = line.trim();
            if ((l.startsWith ("data") || l.startsWith ("SSND")) && l.contains ("(should be"))
                return true;
        }
        return false;
    }

    bool isUncompressed (int format)
    {
        // The mask drops the container and byte order bits, so that a 16-bit WAV and a 16-bit AIFF
        // give the same case.
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
            case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE:
                return true;
            default:
                return false;
        }
    }

    juce::String containerName (int format)
    {
        SF_FORMAT_INFO info {};
        info.format = format & SF_FORMAT_TYPEMASK;
        if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, (int) sizeof (info)) == 0 && info.name != nullptr)
            return juce::String (info.name);
        return "libsndfile";
    }
}

// The caller's file is moved from only once every check has passed. On a refusal it keeps its
// descriptor, because libsndfile was told not to close it.
std::unique_ptr<SndfileReader> SndfileReader::open (RegularFile&& file, juce::String& reason)
{
    SF_INFO info {};
    // The descriptor stays the reader's (libsndfile does not close it): it is closed after
    // sf_close, with the reader.
    SNDFILE* handle = file.isOpen() ? sf_open_fd (file.getDescriptor(), SFM_READ, &info, SF_FALSE) : nullptr;

    if (handle == nullptr)
    {
        reason = text ("지원하지 않는 형식이거나 손상된 오디오 파일입니다");
        return {};
    }

    auto refuse = [&] (const juce::String& why) -> std::unique_ptr<SndfileReader>
    {
        // No reader owns the handle yet, so each refusal after a successful sf_open_fd has to
        // close it here.
        sf_close (handle);
        reason = why;
        return {};
    };

    if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate)
        return refuse (text ("샘플레이트 ") + juce::String (info.samplerate)
                       + text (" Hz는 재생할 수 없습니다 (8 kHz ~ 768 kHz)"));

    if (info.channels < 1 || info.channels > maxFileChannels)
        return refuse (text ("채널 수 ") + juce::String (info.channels)
                       + text ("개는 재생할 수 없습니다 (최대 ") + juce::String (maxFileChannels) + text ("개)"));

    if (info.frames <= 0)
        return refuse (text ("파일에 재생할 오디오가 없습니다"));

    // The comparison is made in double, so a huge frame count cannot overflow. At 48000 Hz the
    // limit is 4147200000 frames, and exactly 24 hours still passes.
    if ((double) info.frames > maxLengthSeconds * info.samplerate)
        return refuse (text ("파일 길이를 알 수 없거나 24시간이 넘습니다"));

    if (isUncompressed (info.format) && dataChunkCutShort (handle))
        return refuse (text ("파일이 잘려 있습니다 (헤더가 밝힌 오디오 데이터보다 짧습니다)"));

    // Integer data is scaled to +-1; float data is left as stored (and bounded on reading).
    sf_command (handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

    // From here the reader's destructor closes the handle. Moving the file object keeps the
    // descriptor number, so libsndfile goes on reading from the same one.
    std::unique_ptr<SndfileReader> reader (new SndfileReader (handle, std::move (file), info.channels, containerName (info.format)));
    reader->sampleRate = (double) info.samplerate;
    reader->lengthInSamples = (juce::int64) info.frames;
    reader->numChannels = (unsigned int) std::min (info.channels, maxPlayedChannels);
    reader->bitsPerSample = 32;
    // This tells JUCE that the int channel pointers given to readSamples really hold floats, which
    // is why they are cast there.
    reader->usesFloatingPointData = true;
    return reader;
}

SndfileReader::SndfileReader (SNDFILE* h, RegularFile&& f, int channels, const juce::String& name)
    : juce::AudioFormatReader (nullptr, name), file (std::move (f)), handle (h), fileChannels (channels)
{
    // Sized by the file's channels and not the played ones, since libsndfile writes whole frames:
    // 8 channels need 4096 * 8 = 32768 floats.
    interleaved.resize ((size_t) framesPerRead * (size_t) fileChannels);
}

SndfileReader::~SndfileReader()
{
    sf_close (handle);
}

bool SndfileReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile, int numSamples)
{
    // Silences the rest of the request after the first done frames, so that no return path leaves
    // old data in the buffers.
    auto clearFrom = [&] (int done)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done,
                             numSamples - done, 0.0f);
    };

    // Reads that follow one another skip the seek. After a failed seek position is -1, so the next
    // read seeks again.
    if (startSampleInFile != position)
    {
        const auto at = sf_seek (handle, (sf_count_t) startSampleInFile, SEEK_SET);
        position = at < 0 ? -1 : (juce::int64) at;

        if (position != startSampleInFile)
        {
            clearFrom (0);
            return false;
        }
    }

    if (damaged.load (std::memory_order_relaxed))
    {
        clearFrom (0);
        return false;
    }

    int done = 0;
    // A request for 10000 frames well inside the file is decoded as 4096, 4096 and 1808.
    while (done < numSamples && position < lengthInSamples)
    {
        // Beyond the declared end there is nothing to read (the rest stays silent); before
        // it, a read that returns fewer frames than asked for is damage: libsndfile may
        // return nothing from a damaged MP3 and garbage on the next read at the same place.
        const int wanted = (int) std::min<juce::int64> (std::min (framesPerRead, numSamples - done),
                                                         lengthInSamples - position);
        // A negative result counts as no frames, which the test below then takes for damage.
        const auto got = (int) std::max<sf_count_t> (sf_readf_float (handle, interleaved.data(), (sf_count_t) wanted), 0);

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
            // A mono file feeds its single channel to each destination: for c = 1 and one file
            // channel, from is 0.
            const int from = std::min (c, fileChannels - 1);

            for (int i = 0; i < got; ++i)
            {
                const float v = interleaved[(size_t) i * (size_t) fileChannels + (size_t) from];
                // NaN and both infinities become silence; only finite values are clamped to the
                // bound.
                out[i] = std::isfinite (v) ? juce::jlimit (-maxSampleValue, maxSampleValue, v) : 0.0f;
            }
        }

        done += got;
        position += got;

        if (got < wanted)
        {
            // The frames decoded before the break are kept and only the remainder is silenced.
            // Relaxed order is enough because the flag announces no other data.
            damaged.store (true, std::memory_order_relaxed);
            clearFrom (done);
            return false;
        }
    }

    // Reached when the request runs past the declared end, which is silence and not an error.
    if (done < numSamples)
        clearFrom (done);

    return true;
}

juce::String SndfileReader::damageReason()
{
    return text ("파일이 손상되었습니다 (헤더가 밝힌 길이보다 먼저 디코딩이 끊깁니다)");
}

juce::String SndfileReader::loudPlaybackReason()
{
    return text ("재생 중 샘플 값이 +24 dBFS에 닿았습니다 (오디오 파일이 아니거나 손상되었습니다)");
}

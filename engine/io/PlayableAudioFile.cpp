#include "engine/io/PlayableAudioFile.h"

#include "engine/io/RegularFile.h"

#include <cmath>
#include <limits>

std::unique_ptr<SndfileReader> openPlayableAudioFile (const juce::File& file, juce::String& error)
{
    const auto name = file.getFileName();

    auto refuse = [&] (const char* reasonUtf8, const juce::String& reason = {})
    {
        error = juce::String::fromUTF8 ("파일을 열 수 없습니다: ") + name + juce::String::fromUTF8 (" — ")
                + (reason.isNotEmpty() ? reason : juce::String::fromUTF8 (reasonUtf8));
        return std::unique_ptr<SndfileReader>();
    };

    // Only a regular file is read, from the one descriptor opened: a named pipe would hold
    // the caller for ever.
    RegularFile opened (file, std::numeric_limits<juce::int64>::max());
    switch (opened.getStatus())
    {
        case RegularFile::Status::ok:         break;
        case RegularFile::Status::missing:    return refuse ("파일이 없습니다");
        case RegularFile::Status::notRegular: return refuse ("일반 파일이 아닙니다 (파이프나 장치)");
        case RegularFile::Status::unreadable: return refuse ("파일을 읽을 수 없습니다 (읽기 권한을 확인하세요)");
        case RegularFile::Status::tooLarge:   return refuse ("파일이 너무 큽니다");
    }

    juce::String reason;
    auto reader = SndfileReader::open (std::move (opened), reason);

    if (reader == nullptr)
        return refuse ("", reason);

    // The beginning must decode, and to sound that a loudspeaker can take: the reader bounds
    // every value it hands out, so a beginning at that bound means a file that is not
    // ordinary audio (or one that decodes to garbage).
    const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, playableAudioProbeFrames);
    juce::AudioBuffer<float> probe ((int) reader->numChannels, frames);

    if (! reader->read (&probe, 0, frames, 0, true, probe.getNumChannels() > 1))
        return reader->isDamaged() ? refuse ("", SndfileReader::damageReason()) : refuse ("오디오를 디코딩할 수 없습니다");

    for (int c = 0; c < probe.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (probe.getReadPointer (c), frames);

        if (std::max (std::abs (range.getStart()), std::abs (range.getEnd())) >= SndfileReader::maxSampleValue)
            return refuse ("샘플 값이 +24 dBFS를 넘습니다 (오디오 파일이 아니거나 손상되었습니다)");
    }

    return reader;
}

#pragma once

#include "engine/analysis/SweepResults.h"
#include "session/SessionData.h"

#include <cstddef>
#include <functional>
#include <limits>

// The session file (".tolm"): one Session::Data as UTF-8 JSON without byte-order mark,
// CR LF line ends, "format" 1. Members in a fixed order, two spaces of indent per level;
// the per-channel sample lists as Base64 of little-endian 32-bit floats, the distortion
// and acoustics lists as number arrays. Any one thread (the screen runs them on its
// background job); each call completes before it
// returns and reports failure as false plus a message for the user.
//
// Reading is guarded and streams: the file is parsed by RapidJSON's SAX reader (linear
// time, strict UTF-8, every JSON number read exactly by std::from_chars), straight into
// the record, never holding the whole text. A file over maxFileBytes is refused as too
// large; one nested deeper than maxNesting, holding more than maxValues values (a channel
// counting valuesPerChannel), a byte that is not UTF-8 or a control byte as not a session
// file. Channels the time-alignment screen cannot take (its own rules, importedRecordTaken
// and the rest: a sample rate outside its range; an id that a later channel repeats) are
// dropped, and values that cannot stand (a curve that is not Base64 or that the screen would
// empty, a list over its cap, a number beyond the float range) repaired; each is named in
// the LoadReport. Every value is read whole as its member's type: a number written as text,
// a boolean where a number belongs or a colour with other characters is never converted
// (the member keeps its default and the report names the value), and "format" is the
// number 1, whole. A nesting too deep, too many values, a name given twice in one object
// (any object: which value is meant cannot be known, and neither is dropped without a
// word) and an escape naming a character no text holds (\u0000, half a surrogate pair)
// are refused with their reason and where they start.
// A mixed job's channels each carry their own "reference" object.
namespace Session
{
    // The largest job the screens make: every channel the channel screen offers, each swept
    // for the longest sweep (4 s) at the highest rate a device list offers (768 kHz). Its
    // deconvolution runs on 2^23 points (4.5 s recorded and the 4 s inverse, 6,527,999
    // samples, rounded up to a power of two), so magDb and phaseDeg hold 2^22 + 1 bins;
    // the impulse response holds 5 ms before to 250 ms after the peak, 0.255 s.
    constexpr int maxChannels = 19;
    constexpr size_t maxChannelFloats = ((size_t) 1 << 22) + 1;     // per magDb or phaseDeg
    constexpr size_t maxImpulseFloats = 195840;                      // per ir: 0.255 s at 768 kHz
    constexpr size_t maxResultFloats = 4096;  // per distortion or acoustics list (12 points per octave give ~130)
    constexpr double minSampleRate = importedSampleRateMin;   // the rates the time-alignment screen takes
    constexpr double maxSampleRate = importedSampleRateMax;

    // Base64 characters of n floats: 4 per 3 bytes, padded.
    constexpr juce::int64 base64Chars (size_t floats) { return 4 * (((juce::int64) floats * 4 + 2) / 3); }

    // Everything but the curves: the job texts (the editors hold at most maxJobTextChars
    // each; a character takes at most 6 bytes as a \u escape), the reference levels, the
    // channel members and the distortion and acoustics blocks (a number's line is at most
    // 32 bytes).
    constexpr int maxJobTextChars = 100000;
    constexpr juce::int64 maxTextBytes = 4 * 6 * (juce::int64) maxJobTextChars + 64 * 1024;
    constexpr juce::int64 maxChannelMemberBytes = 4096;
    constexpr juce::int64 maxResultBytes = 7 * 32 * (juce::int64) maxResultFloats + 4096;

    // The largest file the program writes, and the largest it reads:
    //   19 x (2 x 22,369,628 (magDb, phaseDeg) + 1,044,480 (ir) + 4,096) = 869,968,808
    //   + 4 x 6 x 100,000 + 65,536 (texts) = 2,465,536
    //   + 7 x 32 x 4,096 + 4,096 (distortion with its limits, acoustics) = 921,600
    //   = 873,355,944 bytes (832.9 MiB).
    constexpr juce::int64 maxFileBytes = maxChannels * (2 * base64Chars (maxChannelFloats) + base64Chars (maxImpulseFloats)
                                                        + maxChannelMemberBytes)
                                         + maxTextBytes + maxResultBytes;
    static_assert (maxFileBytes == 873355944, "the arithmetic above");

    constexpr int maxNesting = 32;
    constexpr juce::int64 maxValues = 1 << 20;

    // A channel is a record, checks and a line of the load's report: it counts as this many
    // values (so a file holds at most 1024 channels, against the screens' 19).
    constexpr juce::int64 valuesPerChannel = 1024;

    // What a load left out or changed, for the status line. Texts in Korean, each naming
    // the value as the file holds it: one per channel dropped, one per member repaired
    // and one per list and kind of fault, counted ("수가
    // 아닌 값 4개 (처음 값 ...)"). Long names are cut: the report's size is bounded by the
    // record's members, not by the file's values.
    struct LoadReport
    {
        int channelsInFile = 0;
        juce::StringArray dropped;
        juce::StringArray repaired;
    };

    // The status line's account of a load that dropped or repaired something ("측정 채널
    // 4개 중 1개를 불러왔습니다 - ..."); empty when it took everything unchanged.
    juce::String loadReportText (const LoadReport& report, int channelsLoaded);

    // Writes the record, stamped with its createdAt (a loaded job's measurement time) or,
    // when that is empty, the current local time as "createdAt", through a
    // temporary file that replaces the target only when complete (and flushed to disk).
    // On failure sets error and returns false, the target unchanged; on success leaves
    // error untouched. stillWanted, when given, is asked once the bytes are made and again
    // once they are written and flushed, right before they replace the target: false leaves
    // the target unchanged (and returns false).
    bool save (const Data& data, const juce::File& target, juce::String& error,
               const std::function<bool()>& stillWanted = {});

    // Reads a file into data. On failure sets error, returns false and leaves data exactly
    // as it was; on success data holds only what the file gave plus defaults (and error is
    // untouched).
    // report, when given, receives what was dropped or repaired; progress, when given, is
    // called now and then with the share of the file read (0..1), on the calling thread.
    // Any one thread: touches nothing but its arguments.
    // What a load keeps of the channels: what the screens take (the program's loads), or
    // every channel and curve as the file holds it (the format as such).
    enum class ChannelRules { screens, asWritten };

    bool load (Data& data, const juce::File& file, juce::String& error, LoadReport* report = nullptr,
               const std::function<void (double)>& progress = {}, ChannelRules rules = ChannelRules::screens);

    // The file's JSON text (lines ended by "\n") with the given "createdAt".
    juce::String toJsonText (const Data& data, const juce::String& createdAt);

    // Reads JSON text as load does (the guard included); false with error set when refused.
    bool fromJsonText (Data& data, const juce::String& text, juce::String& error, LoadReport* report = nullptr);

    // The file's bytes (CR LF line ends) with the given "createdAt", as save writes them.
    juce::MemoryBlock toFileBytes (const Data& data, const juce::String& createdAt);

    // Base64 (standard alphabet, padded, no line breaks) of the floats' little-endian bytes;
    // empty for an empty list.
    juce::String floatsToBase64 (const std::vector<float>& values);

    // The floats of such a text: empty for empty text or text that does not decode; a
    // trailing group of fewer than four bytes is dropped; at most maxFloats are decoded.
    std::vector<float> base64ToFloats (const juce::String& text, size_t maxFloats = std::numeric_limits<size_t>::max());

    // An array var with one double per float.
    juce::var floatsToVar (const std::vector<float>& values);

    // The numeric values of an array var (numbers as they are, numeric text parsed, other
    // elements 0) narrowed to float, at most maxFloats of them; any other var gives an
    // empty list.
    std::vector<float> varToFloats (const juce::var& value, size_t maxFloats = std::numeric_limits<size_t>::max());
}

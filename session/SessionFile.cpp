#include "session/SessionFile.h"

#include "engine/io/DecimalText.h"
#include "engine/io/JsonTextGuard.h"
#include "engine/io/RegularFile.h"
#include "engine/io/TextFromBytes.h"
#include "session/DurableFile.h"
#include "session/JsonWriter.h"

#include <cmath>
#include <cstring>

namespace
{
    const char* const cannotSave = "파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요.";
    const char* const notFound = "파일을 찾을 수 없습니다.";
    const char* const notASession = "측정 파일 형식이 아닙니다.";
    const char* const notAFile = "일반 파일이 아니어서 열 수 없습니다.";
    const char* const unreadable = "파일을 읽을 수 없습니다. 읽기 권한을 확인하세요.";

    juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

    // The numeric value of a member: numbers as they are, booleans 0 or 1, numeric text read
    // by the project's own decimal reader (JUCE's reads a long exponent into an int), other
    // values 0. Values that are not finite read as 0.
    double numberOf (const juce::var& v)
    {
        double d = 0.0;

        if (v.isString())
            d = readLeadingDecimal (v.toString());
        else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            d = (double) v;

        return std::isfinite (d) ? d : 0.0;
    }

    float floatOf (const juce::var& v, float fallback = 0.0f)
    {
        if (v.isVoid() || v.isUndefined())
            return fallback;
        const auto d = numberOf (v);
        // A finite double beyond the float range would narrow to infinity.
        return std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : 0.0f;
    }

    bool boolOf (const juce::var& v, bool fallback)
    {
        if (v.isVoid() || v.isUndefined())
            return fallback;
        if (v.isBool())
            return (bool) v;
        if (v.isString())
            return v.toString().trim().equalsIgnoreCase ("true") || numberOf (v) != 0.0;
        return numberOf (v) != 0.0;
    }

    juce::String textOf (const juce::var& v)
    {
        // Objects and arrays as text would be JSON of the whole subtree: not a text field.
        if (v.isObject() || v.isArray() || v.isVoid() || v.isUndefined())
            return {};
        if (v.isString())
            return v.toString();
        if (v.isBool())
            return (bool) v ? "true" : "false";
        if (v.isInt() || v.isInt64())
            return juce::String ((juce::int64) v);
        return JsonWriter::numberText (numberOf (v));
    }

    // The 32-bit value of the hexadecimal digits in the text, other characters skipped
    // (the last eight digits count when there are more).
    std::uint32_t colourOf (const juce::var& v)
    {
        if (v.isVoid() || v.isUndefined())
            return 0xffffffffu;

        std::uint32_t value = 0;
        for (auto p = textOf (v).getCharPointer(); ! p.isEmpty();)
        {
            const int digit = juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());
            if (digit >= 0)
                value = (value << 4) | (std::uint32_t) digit;
        }
        return value;
    }

    // A JSON object (JUCE's var counts arrays as objects too).
    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr; }

    void zeroNonFinite (std::vector<float>& values)
    {
        for (auto& v : values)
            if (! std::isfinite (v))
                v = 0.0f;
    }

    void writeFloatArray (JsonWriter& w, const std::vector<float>& values)
    {
        w.beginArray();
        for (auto v : values)
            w.number ((double) v);
        w.endArray();
    }

    Session::Channel readChannel (const juce::var& c)
    {
        Session::Channel ch;
        if (! isObject (c))
            return ch;

        ch.id = textOf (c["id"]);
        ch.name = textOf (c["name"]);
        ch.colour = colourOf (c["colour"]);

        const auto rate = c["sampleRate"];
        if (! rate.isVoid() && ! rate.isUndefined())
        {
            const auto fs = numberOf (rate);
            if (fs > 0.0 && fs <= Session::maxSampleRate)
                ch.sampleRate = fs;
        }

        ch.delayMs = floatOf (c["delayMs"]);
        ch.snrDb = floatOf (c["snrDb"]);
        // Files written before the level was kept have none: 0, not known.
        ch.levelDb = floatOf (c["levelDb"]);
        ch.polarityPositive = boolOf (c["polarityPositive"], true);
        ch.polarityCertain = boolOf (c["polarityCertain"], true);

        const std::pair<const char*, std::vector<float>*> lists[] { { "ir", &ch.ir }, { "magDb", &ch.magDb },
                                                                      { "phaseDeg", &ch.phaseDeg } };
        for (const auto& [key, list] : lists)
        {
            const auto v = c[key];
            if (v.isString())
                *list = Session::base64ToFloats (v.toString(), Session::maxChannelFloats);
            zeroNonFinite (*list);
        }

        return ch;
    }
}

namespace Session
{
    juce::String floatsToBase64 (const std::vector<float>& values)
    {
        if (values.empty())
            return {};

        std::vector<char> bytes (values.size() * 4);
        for (size_t i = 0; i < values.size(); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &values[i], 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (bytes.data() + 4 * i, &bits, 4);
        }

        return juce::Base64::toBase64 (bytes.data(), bytes.size());
    }

    std::vector<float> base64ToFloats (const juce::String& text, size_t maxFloats)
    {
        if (text.isEmpty() || maxFloats == 0)
            return {};

        // Only as many groups of four characters as the wanted floats need.
        const auto maxBytes = (std::uint64_t) juce::jmin (maxFloats, (size_t) 1 << 40) * 4;
        const auto maxChars = (maxBytes + 2) / 3 * 4;
        const auto used = (std::uint64_t) text.length() > maxChars ? text.substring (0, (int) maxChars) : text;

        juce::MemoryOutputStream bytes ((size_t) used.length() * 3 / 4 + 4);
        if (! juce::Base64::convertFromBase64 (bytes, used))
            return {};

        const auto count = juce::jmin (bytes.getDataSize() / 4, maxFloats);
        std::vector<float> values (count);
        const auto* data = static_cast<const char*> (bytes.getData());
        for (size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, data + 4 * i, 4);
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            std::memcpy (&values[i], &bits, 4);
        }
        return values;
    }

    juce::var floatsToVar (const std::vector<float>& values)
    {
        juce::Array<juce::var> array;
        array.ensureStorageAllocated ((int) values.size());
        for (auto v : values)
            array.add ((double) v);
        return array;
    }

    std::vector<float> varToFloats (const juce::var& value, size_t maxFloats)
    {
        std::vector<float> values;
        if (const auto* array = value.getArray())
        {
            const auto count = juce::jmin ((size_t) array->size(), maxFloats);
            values.reserve (count);
            for (size_t i = 0; i < count; ++i)
                values.push_back (floatOf (array->getReference ((int) i)));
        }
        return values;
    }

    juce::String toJsonText (const Data& data, const juce::String& createdAt)
    {
        JsonWriter w;
        w.beginObject();
        w.key ("format");    w.integer (1);
        w.key ("app");       w.string (data.app);
        w.key ("createdAt"); w.string (createdAt);
        w.key ("title");     w.string (data.title);
        w.key ("vehicle");   w.string (data.vehicle);
        w.key ("engineer");  w.string (data.engineer);
        w.key ("notes");     w.string (data.notes);

        w.key ("reference");
        w.beginObject();
        w.key ("outputRefDBFS");   w.number (data.outputRefDBFS);
        w.key ("targetSPL");       w.number (data.targetSPL);
        w.key ("inputTargetDBFS"); w.number (data.inputTargetDBFS);
        w.key ("micCalOffset");    w.number (data.micCalOffset);
        w.key ("micCalibrated");   w.boolean (data.micCalibrated);
        w.key ("micCalFile");      w.string (data.micCalFile);
        w.endObject();

        w.key ("channels");
        w.beginArray();
        for (const auto& c : data.channels)
        {
            w.beginObject();
            w.key ("id");               w.string (c.id);
            w.key ("name");             w.string (c.name);
            w.key ("colour");           w.string (juce::String::toHexString ((juce::int64) c.colour));
            w.key ("sampleRate");       w.number (c.sampleRate);
            w.key ("delayMs");          w.number (c.delayMs);
            w.key ("snrDb");            w.number (c.snrDb);
            w.key ("levelDb");          w.number (c.levelDb);
            w.key ("polarityPositive"); w.boolean (c.polarityPositive);
            w.key ("polarityCertain");  w.boolean (c.polarityCertain);
            w.key ("ir");               w.string (floatsToBase64 (c.ir));
            w.key ("magDb");            w.string (floatsToBase64 (c.magDb));
            w.key ("phaseDeg");         w.string (floatsToBase64 (c.phaseDeg));
            w.endObject();
        }
        w.endArray();

        if (data.distortion.valid)
        {
            const auto& d = data.distortion;
            w.key ("distortion");
            w.beginObject();
            w.key ("channelName");   w.string (d.channelName);
            w.key ("freqs");         writeFloatArray (w, d.freqs);
            w.key ("thdPct");        writeFloatArray (w, d.thdPct);
            w.key ("rubBuzzPct");    writeFloatArray (w, d.rubBuzzPct);
            w.key ("worstThdPct");   w.number (d.worstThdPct);
            w.key ("worstThdHz");    w.number (d.worstThdHz);
            w.key ("worstRubPct");   w.number (d.worstRubPct);
            w.key ("worstRubHz");    w.number (d.worstRubHz);
            w.key ("noiseFloorPct"); w.number (d.noiseFloorPct);
            w.endObject();
        }

        if (data.acoustics.valid)
        {
            const auto& a = data.acoustics;
            w.key ("acoustics");
            w.beginObject();
            w.key ("edtMs");       w.number (a.edtMs);
            w.key ("t20Ms");       w.number (a.t20Ms);
            w.key ("t30Ms");       w.number (a.t30Ms);
            w.key ("c50Db");       w.number (a.c50Db);
            w.key ("c80Db");       w.number (a.c80Db);
            w.key ("d50Pct");      w.number (a.d50Pct);
            w.key ("tsMs");        w.number (a.tsMs);
            w.key ("sti");         w.number (a.sti);
            w.key ("bandCentres"); writeFloatArray (w, a.bandCentres);
            w.key ("bandT20Ms");   writeFloatArray (w, a.bandT20Ms);
            w.endObject();
        }

        w.endObject();
        return w.text();
    }

    bool save (const Data& data, const juce::File& target, juce::String& error)
    {
        const auto createdAt = juce::Time::getCurrentTime().toISO8601 (true);
        if (! replaceFileDurably (target, crlfBytes (toJsonText (data, createdAt), false)))
        {
            error = writeFailureText (target, text (cannotSave));
            return false;
        }
        return true;
    }

    bool fromJsonText (Data& data, const juce::String& jsonText, juce::String& error)
    {
        if (! isSafeJsonText (jsonText, maxNesting, maxValues))
        {
            error = text (notASession);
            return false;
        }

        const auto json = juce::JSON::parse (jsonText);
        if (! isObject (json))
        {
            error = text (notASession);
            return false;
        }

        const auto formatValue = numberOf (json["format"]);
        const int format = std::abs (formatValue) < 1.0e9 ? (int) formatValue : 0;
        if (format != 1)
        {
            error = text ("이 버전에서 열 수 없는 측정 파일입니다 (형식 ") + juce::String (format) + ").";
            return false;
        }

        // Built apart and moved in at the end: nothing of the old record survives, and a
        // refused file changes nothing.
        Data d;
        d.app = textOf (json["app"]);
        d.createdAt = textOf (json["createdAt"]);
        d.title = textOf (json["title"]);
        d.vehicle = textOf (json["vehicle"]);
        d.engineer = textOf (json["engineer"]);
        d.notes = textOf (json["notes"]);

        const auto reference = json["reference"];
        if (isObject (reference))
        {
            d.outputRefDBFS = floatOf (reference["outputRefDBFS"]);
            d.targetSPL = floatOf (reference["targetSPL"]);
            d.inputTargetDBFS = floatOf (reference["inputTargetDBFS"]);
            d.micCalOffset = floatOf (reference["micCalOffset"]);
            d.micCalibrated = boolOf (reference["micCalibrated"], false);
            d.micCalFile = textOf (reference["micCalFile"]);
        }

        if (const auto* channels = json["channels"].getArray())
        {
            d.channels.reserve ((size_t) channels->size());
            for (const auto& c : *channels)
                d.channels.push_back (readChannel (c));
        }

        const auto distortion = json["distortion"];
        if (isObject (distortion))
        {
            auto& x = d.distortion;
            x.valid = true;
            x.channelName = textOf (distortion["channelName"]);
            x.freqs = varToFloats (distortion["freqs"], maxResultFloats);
            x.thdPct = varToFloats (distortion["thdPct"], maxResultFloats);
            x.rubBuzzPct = varToFloats (distortion["rubBuzzPct"], maxResultFloats);
            x.worstThdPct = floatOf (distortion["worstThdPct"]);
            x.worstThdHz = floatOf (distortion["worstThdHz"]);
            x.worstRubPct = floatOf (distortion["worstRubPct"]);
            x.worstRubHz = floatOf (distortion["worstRubHz"]);
            x.noiseFloorPct = floatOf (distortion["noiseFloorPct"]);
        }

        const auto acoustics = json["acoustics"];
        if (isObject (acoustics))
        {
            auto& a = d.acoustics;
            a.valid = true;
            a.edtMs = floatOf (acoustics["edtMs"]);
            a.t20Ms = floatOf (acoustics["t20Ms"]);
            a.t30Ms = floatOf (acoustics["t30Ms"]);
            a.c50Db = floatOf (acoustics["c50Db"]);
            a.c80Db = floatOf (acoustics["c80Db"]);
            a.d50Pct = floatOf (acoustics["d50Pct"]);
            a.tsMs = floatOf (acoustics["tsMs"]);
            a.sti = floatOf (acoustics["sti"]);
            a.bandCentres = varToFloats (acoustics["bandCentres"], maxResultFloats);
            a.bandT20Ms = varToFloats (acoustics["bandT20Ms"], maxResultFloats);
        }

        data = std::move (d);
        return true;
    }

    bool load (Data& data, const juce::File& file, juce::String& error)
    {
        juce::String jsonText;
        {
            // Only a regular file is opened: a named pipe would hold the program for ever.
            juce::MemoryBlock bytes;
            switch (RegularFile::read (file, maxFileBytes, bytes))
            {
                case RegularFile::Status::ok:         break;
                case RegularFile::Status::missing:    error = text (notFound); return false;
                case RegularFile::Status::notRegular: error = text (notAFile); return false;
                case RegularFile::Status::unreadable: error = text (unreadable); return false;
                case RegularFile::Status::tooLarge:   error = text (notASession); return false;
            }

            // JSON holds no control bytes but white space; a zero byte would also cut
            // JUCE's text short.
            const auto* b = static_cast<const juce::uint8*> (bytes.getData());
            for (size_t i = 0; i < bytes.getSize(); ++i)
            {
                if (b[i] < 0x20 && b[i] != '\t' && b[i] != '\n' && b[i] != '\r')
                {
                    error = text (notASession);
                    return false;
                }
            }

            jsonText = textFromBytes (bytes.getData(), bytes.getSize());
        }

        return fromJsonText (data, jsonText, error);
    }
}

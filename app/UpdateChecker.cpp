#include "app/UpdateChecker.h"

#include "engine/stores/SettingsFileGuard.h"
#include "engine/stores/SettingsFileOptions.h"
#include "engine/io/JsonTextGuard.h"
#include "engine/io/TextFromBytes.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
    const char* const skipKey = "upd_skip";

    // Our own placeholder origin; a real deployment sets TOLM_UPDATE_SERVER.
    const char* const defaultServer = "https://updates.tolm.invalid";

    // What the check needs from the message thread, taken before the job starts.
    struct Request
    {
        juce::String base;
        bool korean = false;
        juce::String skipped;
    };

    // Cancels a transfer in flight as soon as its thread is asked to stop. JUCE's curl stream
    // only reports progress while it sends a request body, so a GET is stopped this way.
    class TransferCanceller : private juce::Thread::Listener
    {
    public:
        TransferCanceller (juce::Thread* threadToWatch, juce::WebInputStream& streamToCancel)
            : thread (threadToWatch), stream (streamToCancel)
        {
            if (thread != nullptr)
                thread->addListener (this);
        }

        ~TransferCanceller() override
        {
            // Takes the listener list's lock, so a cancel in progress ends before the
            // stream can go.
            if (thread != nullptr)
                thread->removeListener (this);
        }

        bool shouldStop() const { return thread != nullptr && thread->threadShouldExit(); }

    private:
        void exitSignalSent() override { stream.cancel(); }

        juce::Thread* thread;
        juce::WebInputStream& stream;
    };

    // Downloads base + "/version" and reads it. A thread, when given, cancels the transfer
    // when it is asked to stop.
    UpdateChecker::Info fetchFrom (const juce::String& base, bool korean, juce::Thread* thread)
    {
        juce::WebInputStream stream (juce::URL (base + "/version"), false);
        stream.withConnectionTimeout (UpdateChecker::connectionTimeoutMs);

        TransferCanceller canceller (thread, stream);

        if (canceller.shouldStop() || ! stream.connect (nullptr) || stream.isError())
            return {};

        if (stream.getTotalLength() > UpdateChecker::maxResponseBytes)
            return {};

        juce::MemoryBlock body;
        char buffer[8192];
        const auto limit = (size_t) UpdateChecker::maxResponseBytes;

        // Reads one byte past the limit at most, to tell an over-long body.
        while (body.getSize() <= limit)
        {
            if (canceller.shouldStop())
                return {};

            const auto wanted = juce::jmin (sizeof (buffer), limit + 1 - body.getSize());
            const auto got = stream.read (buffer, (int) wanted);

            if (got <= 0)
                break;

            body.append (buffer, (size_t) got);
        }

        if (body.getSize() > limit || stream.isError() || canceller.shouldStop())
            return {};

        return UpdateChecker::parseResponse (body, korean);
    }

    juce::String memberText (const juce::var& object, const char* key)
    {
        return object.getProperty (juce::Identifier (key), {}).toString();
    }

    // Runs the one check on a thread of its own, which ends with it, and posts the result to
    // the message thread.
    class CheckThread : public juce::Thread
    {
    public:
        CheckThread (Request r, std::shared_ptr<std::atomic<bool>> flag, std::function<void (UpdateChecker::Info)> cb)
            : Thread ("Tolm Update"),
              request (std::move (r)), alive (std::move (flag)), callback (std::move (cb))
        {
        }

        void run() override
        {
            auto info = fetchFrom (request.base, request.korean, this);

            if (! alive->load() || threadShouldExit())
                return;

            if (info.available && info.version == request.skipped)
                info.available = false;

            juce::MessageManager::callAsync ([flag = alive, cb = std::move (callback), info]
            {
                if (flag->load())
                    cb (info);
            });
        }

    private:
        const Request request;
        std::shared_ptr<std::atomic<bool>> alive;
        std::function<void (UpdateChecker::Info)> callback;
    };
}

//==============================================================================
UpdateChecker::UpdateChecker()
    : settings (openSettingsFile (makeOptions())),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

UpdateChecker::~UpdateChecker()
{
    alive->store (false);
    if (checkThread != nullptr)
        checkThread->stopThread (jobStopTimeoutMs);

    if (settings != nullptr)
        settings->saveIfNeeded();

    // Members go in reverse order: the flag, then the finished thread, then the settings.
}

juce::PropertiesFile::Options UpdateChecker::makeOptions()
{
    return settingsFileOptions ("Tolm Updates");
}

void UpdateChecker::checkInBackground (std::function<void (Info)> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! callback)
        return;

    Request request;
    request.base = serverBase();
    request.korean = isKoreanLocale();
    request.skipped = skippedVersion();

    // One check at a time: a call while one runs starts none (its callback never runs).
    if (checkThread != nullptr && checkThread->isThreadRunning())
        return;

    checkThread = std::make_unique<CheckThread> (std::move (request), alive, std::move (callback));
    checkThread->startThread();
}

void UpdateChecker::skipVersion (const juce::String& version)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (settings == nullptr || version.isEmpty())
        return;

    settings->setValue (skipKey, version);
    settings->saveIfNeeded();
}

juce::String UpdateChecker::skippedVersion() const
{
    return settings != nullptr ? settings->getValue (skipKey, {}) : juce::String();
}

UpdateChecker::Info UpdateChecker::fetchInfo()
{
    return fetchFrom (serverBase(), isKoreanLocale(), nullptr);
}

UpdateChecker::Info UpdateChecker::parseResponse (const juce::MemoryBlock& body, bool korean)
{
    Info info;

    if (body.getSize() > (size_t) maxResponseBytes)
        return info;

    // JSON text holds no control characters but white space: a reply with a zero byte or
    // another control byte is refused before JUCE decodes it.
    const auto* bytes = static_cast<const juce::uint8*> (body.getData());
    for (size_t i = 0; i < body.getSize(); ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r')
            return info;

    // Takes UTF-8 with or without a byte-order mark; other bytes are read as Windows-1252.
    const auto text = textFromBytes (body.getData(), body.getSize());

    if (! isSafeJsonText (text, maxJsonDepth, maxResponseBytes))
        return info;

    const auto json = juce::JSON::parse (text);

    if (! json.isObject())
        return info;

    if (! (bool) json.getProperty ("ok", false))
        return info;

    info.version = memberText (json, "version");
    info.date = memberText (json, "date");
    info.page = memberText (json, "page");

    if (info.version.isEmpty())
        return info;

    const auto* language = korean ? "ko" : "en";
    const auto* otherLanguage = korean ? "en" : "ko";

    const auto title = json.getProperty ("title", {});

    if (title.isObject())
        info.title = memberText (title, language);

    const auto notes = json.getProperty ("notes", {});

    if (const auto* array = notes.getArray())
    {
        for (const auto& note : *array)
        {
            if (! note.isObject())
                continue;

            auto text = memberText (note, language).trim();

            if (text.isEmpty())
                text = memberText (note, otherLanguage).trim();

            if (text.isNotEmpty())
                info.notes.add (text);
        }
    }

    info.available = compareVersions (currentVersion(), info.version) < 0;
    return info;
}

int UpdateChecker::compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray pa, pb;
    pa.addTokens (a.trim(), ".", {});
    pb.addTokens (b.trim(), ".", {});

    // The C library's leading-integer reading, saturating instead of overflowing.
    auto piece = [] (const juce::StringArray& pieces, int i) -> long long
    {
        return i < pieces.size() ? std::strtoll (pieces[i].toRawUTF8(), nullptr, 10) : 0;
    };

    for (int i = 0; i < juce::jmax (pa.size(), pb.size()); ++i)
    {
        const auto x = piece (pa, i), y = piece (pb, i);

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}

bool UpdateChecker::isKoreanLocale()
{
    for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto* value = std::getenv (name);

        if (value != nullptr && *value != 0)
            return juce::String::fromUTF8 (value).startsWithIgnoreCase ("ko");
    }

    return false;
}

juce::String UpdateChecker::serverBase()
{
    const auto* value = std::getenv ("TOLM_UPDATE_SERVER");

    if (value == nullptr || *value == 0)
        return defaultServer;

    auto base = juce::String::fromUTF8 (value);

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return base;
}

juce::String UpdateChecker::currentVersion()
{
    return TOLM_VERSION_STRING;
}

#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

// Asks the update server once, in the background, whether a version newer than ours
// exists, and remembers the version the user chose to skip ("Tolm Updates.settings",
// key "upd_skip").
//
// Construction, checkInBackground, skipVersion and destruction run on the message thread.
// The request runs on a thread of its own ("Tolm Update") that ends with it; its result
// comes back on the message thread, unless the checker has been destroyed by then. The
// destructor cancels a request in flight and waits up to jobStopTimeoutMs for it.
class UpdateChecker
{
public:
    // One answer of the server; copied freely.
    struct Info
    {
        bool available = false;  // an update should be offered
        juce::String version;    // "version"
        juce::String date;       // "date"
        juce::String title;      // "title", in the chosen language
        juce::String page;       // "page": the download page (unchecked; see UpdateDialog)
        juce::StringArray notes; // "notes", one entry per note in the chosen language
    };

    UpdateChecker();
    ~UpdateChecker();

    // Starts the one check and returns at once; nothing when the callback is empty, or while
    // an earlier check still runs. The callback runs later on the message thread, at most
    // once, with the result (available or not). The skipped version, the language and the
    // server address are taken now.
    void checkInBackground (std::function<void (Info)> callback);

    // Remembers the version as skipped and saves the settings at once. Nothing for an
    // empty version or when there is no settings file.
    void skipVersion (const juce::String& version);

    // The skipped version; empty when none.
    juce::String skippedVersion() const;

    // Asks the server now, on the calling thread, with the current environment. Never
    // fails: any failure gives the default record.
    static Info fetchInfo();

    // Reads one response body (UTF-8 JSON) as fetchInfo does, for the given language.
    static Info parseResponse (const juce::MemoryBlock& body, bool korean);

    // Compares dotted version texts: -1 when a is older than b, 0 when equal, 1 when newer.
    static int compareVersions (const juce::String& a, const juce::String& b);

    // True when the user's message language (LC_ALL, else LC_MESSAGES, else LANG; the
    // first one that is set and not empty) starts with "ko".
    static bool isKoreanLocale();

    // TOLM_UPDATE_SERVER without trailing slashes, else the built-in server.
    static juce::String serverBase();

    static juce::String currentVersion();

    static juce::PropertiesFile::Options makeOptions();

    // A longer body is refused unread.
    static constexpr int maxResponseBytes = 64 * 1024;
    // Deeper JSON nesting is refused before it is parsed.
    static constexpr int maxJsonDepth = 32;
    static constexpr int connectionTimeoutMs = 6000;
    static constexpr int jobStopTimeoutMs = 2000;

private:
    std::unique_ptr<juce::PropertiesFile> settings;
    std::shared_ptr<std::atomic<bool>> alive;
    std::unique_ptr<juce::Thread> checkThread; // the one check; ends by itself

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

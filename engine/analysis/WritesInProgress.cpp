/*
 * Keeps one process-wide table of background writes, guarded by a mutex, with an entry for each
 * living ticket. Beginning a write adds the entry, describing it changes the text, and the
 * ticket's destructor removes it and settles whether it counts as a failure. Each of these then
 * posts a message, so the listener runs later on the message thread, outside the lock, and can
 * call list() or failures() itself.
 */
#include "engine/analysis/WritesInProgress.h"

#include <map>
#include <mutex>

namespace
{
    struct Registry
    {
        std::mutex lock;
        int lastId = 0;
        int failures = 0;
        std::map<int, std::pair<juce::String, WritesInProgress::Ticket*>> writes;   // by id: in order of start
        std::function<void()> listener;                                             // message thread
    };

    Registry& registry()
    {
        static Registry r;
        return r;
    }

    // Tells the listener on the message thread (a ticket may end on another thread).
    void changed()
    {
        juce::MessageManager::callAsync ([]
        {
            // Looked up on delivery, so a message posted earlier reaches the listener set by then.
            // The copy lets a listener replace itself while it runs.
            if (auto listener = registry().listener)
                listener();
        });
    }
}

std::shared_ptr<WritesInProgress::Ticket> WritesInProgress::begin (const juce::String& what)
{
    std::shared_ptr<Ticket> ticket (new Ticket());
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        ticket->id = ++r.lastId;
        // The table holds a bare pointer, so it does not keep the ticket alive: the write's own
        // shared_ptr decides when it ends.
        r.writes[ticket->id] = { what, ticket.get() };
    }
    changed();
    return ticket;
}

WritesInProgress::Ticket::~Ticket()
{
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        // Erased under the lock before the ticket's members go, so abandonAll, holding the same
        // lock, never follows a pointer to a dead ticket.
        r.writes.erase (id);
        if (! isWritten.load() && ! isAbandoned.load())
            ++r.failures;
    }
    changed();
}

void WritesInProgress::Ticket::describe (const juce::String& what)
{
    {
        auto& r = registry();
        const std::lock_guard<std::mutex> guard (r.lock);
        if (auto it = r.writes.find (id); it != r.writes.end())
            it->second.first = what;
    }
    changed();
}

juce::StringArray WritesInProgress::list()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    juce::StringArray texts;
    for (const auto& [id, write] : r.writes)
        texts.add (write.first);
    return texts;
}

int WritesInProgress::failures()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    return r.failures;
}

void WritesInProgress::abandonAll()
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    for (auto& [id, write] : r.writes)
        write.second->isAbandoned = true;
}

void WritesInProgress::setListener (std::function<void()> listener)
{
    registry().listener = std::move (listener);
}

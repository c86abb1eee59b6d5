#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

// The files being written in the background (a session save, a PDF or HTML report), so
// that the program, asked to close, can wait for them or leave them unwritten on purpose.
// A write holds a Ticket from its start until its result is known; the ticket says in
// words what the write is ("세션을 저장하는 중... car.tolm"), and the write asks it just
// before it replaces its target whether it is still wanted. A write that is no longer
// wanted leaves the target as it was.
//
// A ticket counts as failed unless its write says that the file is complete on disk
// (written): a write that threw, was dropped or ended any other way is never taken for a
// saved file. Only a ticket abandoned on purpose (abandonAll) does not count.
//
// Threads: tickets are made on the message thread; they may be described, asked and
// dropped on any thread (the writer's). The list, the listener and abandonAll on the
// message thread. The listener is called on the message thread after a write begins, is
// described anew or ends.
class WritesInProgress
{
public:
    class Ticket
    {
    public:
        ~Ticket();
        void describe (const juce::String& what);
        // The file is complete on disk. Without this call the ticket's end counts as a
        // failure: the program does not close on it (the write's message stays).
        void written() noexcept { isWritten = true; }
        bool abandoned() const noexcept { return isAbandoned.load(); }

    private:
        friend class WritesInProgress;
        Ticket() = default;
        int id = 0;
        std::atomic<bool> isAbandoned { false };
        std::atomic<bool> isWritten { false };

        JUCE_DECLARE_NON_COPYABLE (Ticket)
    };

    static std::shared_ptr<Ticket> begin (const juce::String& what);

    // What each write in progress is, in the order they began.
    static juce::StringArray list();
    // Writes that ended without their file (and were not abandoned) since the program
    // started.
    static int failures();

    // Marks every write in progress as no longer wanted.
    static void abandonAll();

    // The one listener (empty: none).
    static void setListener (std::function<void()> listener);
};

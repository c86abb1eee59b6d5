/*
 * Opens the audio engine on its own thread and settles, under the state's lock, who ends up owning
 * it. Thread and object share the State: if the thread finishes first it stores the engine there
 * for take() or the destructor, and if the object gives up first, leave() sets left and the thread
 * closes the engine itself. File-wide counters track the openings left behind, so that
 * waitForLeftOpenings can wait for them after their objects are gone.
 */
#include "engine/audio/AudioDeviceOpening.h"

#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
    std::atomic<bool> anOpeningWasLeft { false };

    // The openings left to their threads that have not yet closed their engines.
    std::mutex leftLock;
    std::condition_variable leftChanged;
    int leftRunning = 0;
}

struct AudioDeviceOpening::State
{
    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool left = false;
    std::atomic<bool> leftClosed { false };
    std::unique_ptr<AudioEngine> engine;
    std::thread thread;
};

AudioDeviceOpening::AudioDeviceOpening()
    : state (std::make_shared<State>())
{
    // The captured shared_ptr keeps the State alive for a thread that outlasts this object.
    state->thread = std::thread ([s = state]
    {
        auto engine = std::make_unique<AudioEngine>();
        // Runs without the lock, since it may block for a long time and the waits with a time
        // limit must still be able to give up.
        engine->openDevice();

        std::unique_lock<std::mutex> guard (s->lock);
        s->finished = true;
        if (! s->left)
        {
            s->engine = std::move (engine);
            s->finishedChanged.notify_all();
            return;
        }
        // Released before the engine closes, which may be slow, and before leftLock is taken:
        // leave() takes leftLock while holding the state's lock, so the opposite nesting here
        // could deadlock.
        guard.unlock();
        // Nobody waits for this engine any more: it closes its device here (unless the
        // process has ended meanwhile).
        engine = nullptr;
        // Set before the count falls, so once waitForLeftOpenings returns true,
        // leftOpeningFinished() is true as well.
        s->leftClosed = true;
        const std::lock_guard<std::mutex> leftGuard (leftLock);
        --leftRunning;
        leftChanged.notify_all();
    });
}

AudioDeviceOpening::~AudioDeviceOpening()
{
    {
        std::unique_lock<std::mutex> guard (state->lock);
        if (state->left)
            return;
        if (! state->finishedChanged.wait_for (guard, std::chrono::milliseconds (abandonAfterMilliseconds),
                                               [this] { return state->finished; }))
        {
            // leave() takes this same non-recursive mutex.
            guard.unlock();
            leave();
        }
    }
    // Left to its thread (only the message thread sets this): nothing more to do here.
    if (state->left)
        return;
    if (state->thread.joinable())
        state->thread.join();
    state->engine = nullptr;
}

void AudioDeviceOpening::leave()
{
    // Under the state's lock, so that the thread, finishing meanwhile, sees it.
    const std::lock_guard<std::mutex> guard (state->lock);
    // The thread may finish between the caller's timeout and this lock. It has then stored its
    // engine, so left stays false and the caller goes on to join the thread.
    if (state->finished)
        return;
    state->left = true;
    anOpeningWasLeft = true;
    {
        const std::lock_guard<std::mutex> leftGuard (leftLock);
        // Counted before the state's lock is released, so the thread cannot see left and decrement
        // first.
        ++leftRunning;
    }
    state->thread.detach();
}

std::unique_ptr<AudioEngine> AudioDeviceOpening::takeWithin (int milliseconds)
{
    {
        std::unique_lock<std::mutex> guard (state->lock);
        if (state->left)
            return nullptr;
        if (! state->finishedChanged.wait_for (guard, std::chrono::milliseconds (std::max (0, milliseconds)),
                                               [this] { return state->finished; }))
        {
            guard.unlock();
            leave();
            // Still false when the opening finished just after the timeout; the engine is then
            // taken as usual, without a further wait for it.
            if (state->left)
                return nullptr;
        }
    }
    return take();
}

bool AudioDeviceOpening::leftOpeningFinished() const
{
    return state->leftClosed.load();
}

std::unique_ptr<AudioEngine> AudioDeviceOpening::take()
{
    std::unique_lock<std::mutex> guard (state->lock);
    state->finishedChanged.wait (guard, [this] { return state->finished; });
    guard.unlock();
    if (state->thread.joinable())
        state->thread.join();
    return std::move (state->engine);
}

bool AudioDeviceOpening::leftOpening() noexcept
{
    return anOpeningWasLeft;
}

bool AudioDeviceOpening::waitForLeftOpenings (int milliseconds)
{
    std::unique_lock<std::mutex> guard (leftLock);
    return leftChanged.wait_for (guard, std::chrono::milliseconds (std::max (0, milliseconds)), [] { return leftRunning == 0; });
}

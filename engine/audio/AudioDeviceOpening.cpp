#include "engine/audio/AudioDeviceOpening.h"

#include "engine/audio/AudioEngine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    std::atomic<bool> anOpeningWasLeft { false };

    // Engines whose opening was left running: reachable for the leak checkers, never
    // destroyed.
    std::mutex leftEnginesLock;
    std::vector<AudioEngine*>& leftEngines()
    {
        static auto* engines = new std::vector<AudioEngine*>();
        return *engines;
    }
}

struct AudioDeviceOpening::State
{
    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool left = false;
    std::unique_ptr<AudioEngine> engine;
    std::thread thread;
};

AudioDeviceOpening::AudioDeviceOpening()
    : state (std::make_shared<State>())
{
    state->thread = std::thread ([s = state]
    {
        auto engine = std::make_unique<AudioEngine>();
        engine->openDevice();

        const std::lock_guard<std::mutex> guard (s->lock);
        if (s->left)
        {
            const std::lock_guard<std::mutex> leftGuard (leftEnginesLock);
            leftEngines().push_back (engine.release());
        }
        else
        {
            s->engine = std::move (engine);
        }
        s->finished = true;
        s->finishedChanged.notify_all();
    });
}

AudioDeviceOpening::~AudioDeviceOpening()
{
    std::unique_lock<std::mutex> guard (state->lock);
    if (state->finishedChanged.wait_for (guard, std::chrono::milliseconds (abandonAfterMilliseconds),
                                         [this] { return state->finished; }))
    {
        guard.unlock();
        if (state->thread.joinable())
            state->thread.join();
        state->engine = nullptr;
        return;
    }

    state->left = true;
    anOpeningWasLeft = true;
    state->thread.detach();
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

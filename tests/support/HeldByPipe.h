#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

namespace testsupport
{
    // Runs read on a thread of its own and waits for it to return. A read still held after
    // ten seconds by the named pipe `pipe` (which only a writer would let go) is let go by
    // opening the pipe for writing, so that the test ends and fails instead of hanging.
    // True when the read returned by itself.
    inline bool returnsWithoutAWriter (const juce::File& pipe, const std::function<void()>& read)
    {
        std::promise<void> done;
        auto finished = done.get_future();
        std::thread reader ([&read, &done]
        {
            read();
            done.set_value();
        });
        const bool returned = finished.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
        if (! returned)
        {
            const int w = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close (w);
        }
        reader.join();
        return returned;
    }
}

#pragma once

#include <memory>

class AudioEngine;

// The program's audio engine made and its device opened on a thread of its own, started
// with the program, so that the slow part of opening (scanning the device types and
// opening the default device: a JACK client takes a few hundred milliseconds, seconds on
// a busy machine) is done while the splash is up instead of on the message thread when
// the main window is built.
//
// An opening cannot be cancelled: the JACK library answers when the server does. When
// the opening is dropped before it has finished (a quit during start-up), the destructor
// waits a short time and then leaves the thread to finish alone: the thread then destroys
// the engine it made, closing its device. A program that ends meanwhile should end
// without running the process's static destructors, which the thread may still use
// (leftOpening()).
//
// Threads: construction, take, takeWithin, leftOpeningFinished and destruction on the
// message thread. The engine is used
// by no other thread than the opening one until take() has waited for it; an engine left
// to its thread is used by that thread alone.
class AudioDeviceOpening
{
public:
    // Starts the thread, which makes the engine and calls its openDevice.
    AudioDeviceOpening();

    // Waits up to abandonAfterMilliseconds for an opening still running, then leaves it.
    // An engine not taken is destroyed (closing its device) when the opening has finished.
    ~AudioDeviceOpening();

    // Waits until the opening has finished and hands over the engine (its openError says
    // whether a device opened); its initialiseAudio then only registers it. Once.
    std::unique_ptr<AudioEngine> take();

    // The same, waiting at most milliseconds: null when the opening has not finished by
    // then (a driver that does not answer, such as a stopped JACK server). The opening is
    // then left to its thread, as by the destructor: the thread closes the engine it made
    // once it has finished, and leftOpeningFinished() says when it has (the driver
    // answers again, so an opening elsewhere will not wait on it now).
    std::unique_ptr<AudioEngine> takeWithin (int milliseconds);
    bool leftOpeningFinished() const;

    // True once an opening was left running by a destructor: the process should then end
    // without static destructors (std::_Exit once the framework's main has returned).
    static bool leftOpening() noexcept;

    // Waits up to milliseconds until every opening left to its thread has finished and
    // closed its engine: for a process that goes on after an application's quit (tests), so
    // that no device stays open behind it. False when one still waits for its driver (a
    // JACK server that does not answer never lets it finish).
    static bool waitForLeftOpenings (int milliseconds);

    static constexpr int abandonAfterMilliseconds = 200;

private:
    void leave();

    struct State;
    std::shared_ptr<State> state;
};

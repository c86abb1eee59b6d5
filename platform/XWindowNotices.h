#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

struct _XDisplay;

// What the X server says about windows (made, mapped or re-parented; destroyed), on an X
// connection of the program's own, read from the message loop when the server writes to
// it (no timer, no thread). The framework's connection never sees these notices: JUCE
// ignores DestroyNotify, and asking on its connection would mix them into its events.
//
// Nothing is opened without the framework's X connection (no display, no window system
// made yet): isOpen() then says so and every call does nothing.
//
// Message thread only.
class XWindowNotices
{
public:
    struct Notice
    {
        enum class Kind { made, destroyed };
        Kind kind;
        unsigned long window;   // the window made, mapped, re-parented or destroyed
    };

    // onNotices gets the notices read at once, in the server's order, from the message
    // loop's call on the connection (it must not delete this object; post a message for
    // that).
    explicit XWindowNotices (std::function<void (const std::vector<Notice>&)> onNotices);
    ~XWindowNotices();

    XWindowNotices (const XWindowNotices&) = delete;
    XWindowNotices& operator= (const XWindowNotices&) = delete;

    bool isOpen() const { return display != nullptr; }

    // Every window made as a child of the root (all top-level windows, before a window
    // manager adopts them) is announced, with its mapping and re-parenting; without a
    // window manager its destruction is announced here too.
    void watchRootChildren();

    // The window's own destruction is announced (also once a window manager has adopted
    // it). A window already gone gives an X error, which the framework's handler notes
    // and passes by. Sent at once.
    void watchWindow (unsigned long window);

    // The framework's connection waits until the X server has done everything it sent (a
    // window it made exists for other connections afterwards). The sync may read events
    // into Xlib's queue, where the framework would not see them: they are woken.
    static void syncFrameworkConnection();

private:
    void readNotices();

    std::function<void (const std::vector<Notice>&)> onNotices;
    ::_XDisplay* display = nullptr;
    int fd = -1;
};

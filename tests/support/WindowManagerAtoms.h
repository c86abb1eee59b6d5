#pragma once

#include <dlfcn.h>

// JUCE creates its windows with protocol and state atoms that a window manager normally
// brings into being on the X server. On a bare X server (the tests' Xvfb) they do not
// exist, JUCE then names atom 0, and since a test or benchmark binary is not a standalone
// JUCE program JUCE installs no X error handler of its own: Xlib's default handler ends
// the process at the first window. This object creates the atoms and keeps its connection
// open while it lives, since the server forgets atoms when its last client leaves. Without
// an X server (or Xlib) it does nothing.
namespace testsupport
{
    class WindowManagerAtoms
    {
    public:
        WindowManagerAtoms()
        {
            auto* xlib = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
            if (xlib == nullptr)
                return;

            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            using Sync = int (*) (void*, int);
            auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (xlib, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<InternAtom> (dlsym (xlib, "XInternAtom"));
            auto sync = reinterpret_cast<Sync> (dlsym (xlib, "XSync"));
            if (openDisplay == nullptr || internAtom == nullptr || sync == nullptr)
                return;

            display = openDisplay (nullptr);
            if (display == nullptr)
                return;

            closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (xlib, "XCloseDisplay"));

            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
                internAtom (display, name, 0);
            sync (display, 0);
        }

        ~WindowManagerAtoms()
        {
            if (display != nullptr && closeDisplay != nullptr)
                closeDisplay (display);
        }

        WindowManagerAtoms (const WindowManagerAtoms&) = delete;
        WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    private:
        using CloseDisplay = int (*) (void*);
        void* display = nullptr;
        CloseDisplay closeDisplay = nullptr;
    };
}

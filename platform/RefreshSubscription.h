#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps one refresh (vblank) listener registered with at most one window.
//
// A window that goes away takes its listener list with it, and a later window can get a
// peer at the same address: the subscription remembers the native window as well, and
// takes the listener off only from the window it was put on, if that window still exists.
//
// Message thread only.
class RefreshSubscription
{
public:
    explicit RefreshSubscription (juce::ComponentPeer::VBlankListener& l) : listener (l) {}
    ~RefreshSubscription() { reset(); }

    // Listens to this window's refreshes (to none for nullptr); nothing changes when it
    // listens to that window already.
    void follow (juce::ComponentPeer* peer);
    void reset();

    // True while it listens to this very window (the same peer and native window).
    bool isFollowing (const juce::ComponentPeer* peer) const;
    bool isListening() const noexcept { return listened != nullptr; }

    RefreshSubscription (const RefreshSubscription&) = delete;
    RefreshSubscription& operator= (const RefreshSubscription&) = delete;

private:
    juce::ComponentPeer::VBlankListener& listener;
    juce::ComponentPeer* listened = nullptr;
    void* listenedHandle = nullptr;
};

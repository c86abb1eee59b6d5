/*
 * Pairs the listener's registration with its removal: follow() leaves the old window before
 * joining a new one, and reset() forgets the window even when it no longer exists.
 */
#include "platform/RefreshSubscription.h"

bool RefreshSubscription::isFollowing (const juce::ComponentPeer* peer) const
{
    // The validity test must precede getNativeHandle(), as the peer may already be deleted.
    return peer != nullptr && peer == listened && juce::ComponentPeer::isValidPeer (peer)
        && peer->getNativeHandle() == listenedHandle;
}

void RefreshSubscription::follow (juce::ComponentPeer* peer)
{
    if (isFollowing (peer))
        return;

    reset();
    if (peer == nullptr)
        return;

    listened = peer;
    listenedHandle = peer->getNativeHandle();
    peer->addVBlankListener (&listener);
}

void RefreshSubscription::reset()
{
    if (isFollowing (listened))
        listened->removeVBlankListener (&listener);
    listened = nullptr;
    listenedHandle = nullptr;
}

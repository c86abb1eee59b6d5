#pragma once

#include <juce_core/juce_core.h>

// Opens a file or a web address in the desktop's default application for it: xdg-open is
// started with the target as its one argument, through juce::ChildProcess and never
// through a shell, so that no character of a name ("$(...)", backticks, quotes, ";",
// spaces) means anything but itself.
//
// JUCE's own ways (File::startAsProcess, Process::openDocument,
// URL::launchInDefaultBrowser) hand "/bin/sh -c" a command line with the target inside
// double quotes: a file name holding "$(...)" would run that command. Every part of the
// program that opens something outside goes through here instead.
//
// Message thread (or any one thread at a time). An xdg-open that has ended is reaped at
// the next launch, or by reapEnded (which the program's ChildReaper calls when a child
// ends), so none stays behind as a zombie.
namespace XdgOpen
{
    // Starts xdg-open with the target as its only argument. False when no process could
    // be made, or the target is empty or begins with "-" (xdg-open would read it as an
    // option; a file is always given by its full path). Whether xdg-open then finds an
    // application is not known here.
    bool launch (const juce::String& target);

    // Waits for the xdg-open processes that have ended (without blocking) and forgets them.
    void reapEnded();
}

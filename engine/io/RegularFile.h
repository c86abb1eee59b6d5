#pragma once

#include <juce_core/juce_core.h>

// Checking a file the user chose before it is read, without being held by what is not a file.
//
// JUCE's File::existsAsFile is true for a named pipe, a device or a socket, and opening a
// named pipe for reading waits until something writes to it: a chosen pipe would hold the
// program for ever. Here only a regular file (or a symbolic link to one) is opened, and a
// file that exists but cannot be read says so instead of passing for missing.
//
// Any thread; no state; blocking file I/O.
namespace RegularFile
{
    enum class Status
    {
        ok,
        missing,      // no such file, or a folder
        notRegular,   // a named pipe, a device or a socket: never opened
        unreadable,   // exists, but cannot be opened or read (permissions, I/O error)
        tooLarge      // more than the bytes allowed
    };

    // What a read would find: the file's type and size, and that it opens
    // for reading (opened without waiting and closed again).
    Status check (const juce::File& file, juce::int64 maxBytes);
}

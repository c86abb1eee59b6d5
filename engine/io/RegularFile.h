#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// A file the user chose, opened once for reading, without being held by what is not a file.
//
// JUCE's File::existsAsFile is true for a named pipe, a device or a socket, and opening a
// named pipe for reading waits until something writes to it: a chosen pipe would hold the
// program for ever. Here only a regular file (or a symbolic link to one) is read, and a
// file that exists but cannot be read says so instead of passing for missing.
//
// The path is opened once, without waiting (O_NONBLOCK), and the type and size are those
// of the open descriptor; every byte is then read from that descriptor. A path exchanged
// for a pipe after it was looked at is therefore never opened again by name: what was
// opened is a regular file, or the open is refused.
//
// One thread at a time per object; blocking file I/O. Move-only: the descriptor is
// closed with the object.
class RegularFile
{
public:
    enum class Status
    {
        ok,
        missing,      // no such file, or a folder
        notRegular,   // a named pipe, a device or a socket: never read
        unreadable,   // exists, but cannot be opened or read (permissions, I/O error)
        tooLarge      // more than the bytes allowed
    };

    // Opens file for reading when it is a regular file of at most maxBytes; getStatus
    // says what was found.
    RegularFile (const juce::File& file, juce::int64 maxBytes);
    ~RegularFile();

    RegularFile (RegularFile&& other) noexcept;
    RegularFile& operator= (RegularFile&& other) noexcept;

    Status getStatus() const noexcept { return status; }
    bool isOpen() const noexcept { return status == Status::ok && descriptor >= 0; }

    // The size of the opened file when it was opened.
    juce::int64 getSize() const noexcept { return size; }

    // Reads up to bytes into buffer: the count read, 0 at the end, -1 on an error.
    juce::int64 read (void* buffer, size_t bytes);

    // Reads the rest of the file, at most limit bytes, into data (replaced). False on an
    // error of the read.
    bool readInto (juce::MemoryBlock& data, juce::int64 limit);

    // The open descriptor, still owned by this object (-1 when none).
    int getDescriptor() const noexcept { return descriptor; }

    // Where an open stands: the path looked at (not yet opened), the descriptor opened
    // and found to be a regular file (not yet read).
    enum class Stage
    {
        pathChecked,
        opened
    };

    // Called at each stage of every open, on the opening thread; for tests that change
    // the path in between. Empty to remove it.
    static void setStageHook (std::function<void (Stage, const juce::File&)> hook);

private:
    void close() noexcept;

    int descriptor = -1;
    Status status = Status::missing;
    juce::int64 size = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFile)
};

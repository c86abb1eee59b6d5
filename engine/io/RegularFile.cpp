#include "engine/io/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    RegularFile::Status statusOfError (int error)
    {
        return error == ENOENT || error == ENOTDIR ? RegularFile::Status::missing : RegularFile::Status::unreadable;
    }

    // What the file's type allows, from its status.
    RegularFile::Status statusOfType (const struct stat& info)
    {
        if (S_ISDIR (info.st_mode))
            return RegularFile::Status::missing;
        if (! S_ISREG (info.st_mode))
            return RegularFile::Status::notRegular;
        return RegularFile::Status::ok;
    }

    struct Descriptor
    {
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        int fd = -1;
    };
}

namespace RegularFile
{
    Status check (const juce::File& file, juce::int64 maxBytes)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty())
            return Status::missing;

        struct stat info {};
        if (::stat (path.toRawUTF8(), &info) != 0)
            return statusOfError (errno);
        if (const auto status = statusOfType (info); status != Status::ok)
            return status;
        if ((juce::int64) info.st_size > maxBytes)
            return Status::tooLarge;

        Descriptor d;
        d.fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (d.fd < 0)
            return statusOfError (errno);
        if (::fstat (d.fd, &info) != 0)
            return Status::unreadable;
        return statusOfType (info);
    }

    Status read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
    {
        bytes.reset();
        const auto path = file.getFullPathName();
        if (path.isEmpty())
            return Status::missing;

        // Its type is known before it is opened: a pipe or a device is never opened.
        struct stat info {};
        if (::stat (path.toRawUTF8(), &info) != 0)
            return statusOfError (errno);
        if (const auto status = statusOfType (info); status != Status::ok)
            return status;
        if ((juce::int64) info.st_size > maxBytes)
            return Status::tooLarge;

        // Without waiting, in case the path was replaced by a pipe meanwhile; checked again
        // on what was opened.
        Descriptor d;
        d.fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (d.fd < 0)
            return statusOfError (errno);
        if (::fstat (d.fd, &info) != 0)
            return Status::unreadable;
        if (const auto status = statusOfType (info); status != Status::ok)
            return status;

        // Room for one byte more than the file's size, which shows a file that grew since
        // its size was taken; read at most one byte past the limit.
        bytes.setSize ((size_t) std::min<juce::int64> ((juce::int64) info.st_size, maxBytes) + 1);
        size_t used = 0;
        for (;;)
        {
            if (used == bytes.getSize())
            {
                if ((juce::int64) used > maxBytes)
                {
                    bytes.reset();
                    return Status::tooLarge;
                }
                bytes.setSize ((size_t) std::min<juce::int64> ((juce::int64) used * 2, maxBytes + 1));
            }

            const auto got = ::read (d.fd, static_cast<char*> (bytes.getData()) + used, bytes.getSize() - used);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                bytes.reset();
                return Status::unreadable;
            }
            if (got == 0)
                break;
            used += (size_t) got;
        }

        if ((juce::int64) used > maxBytes)
        {
            bytes.reset();
            return Status::tooLarge;
        }
        bytes.setSize (used);
        return Status::ok;
    }
}

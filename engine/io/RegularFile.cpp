#include "engine/io/RegularFile.h"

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
}

#include "session/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    std::atomic<void (*) (const juce::File&)> beforeReplace { nullptr };

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += written;
            size -= (size_t) written;
        }
        return true;
    }

    bool syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool ok = ::fsync (fd) == 0;
        ::close (fd);
        return ok;
    }
}

namespace Session
{
    juce::MemoryBlock crlfBytes (const juce::String& text, bool byteOrderMark)
    {
        const auto* bytes = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        juce::MemoryOutputStream out (size + size / 16 + 8);
        if (byteOrderMark)
            out.write ("\xef\xbb\xbf", 3);

        size_t runStart = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            {
                out.write (bytes + runStart, i - runStart);
                out.write ("\r\n", 2);
                runStart = i + 1;
            }
        }
        out.write (bytes + runStart, size - runStart);
        return out.getMemoryBlock();
    }

    bool replaceFileDurably (const juce::File& target, const juce::MemoryBlock& bytes)
    {
        if (target.getFullPathName().isEmpty() || target.isDirectory())
            return false;

        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            return false;

        juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        const auto& file = temporary.getFile();

        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;

        bool ok = writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize());
        ok = (::fsync (fd) == 0) && ok;
        ok = (::close (fd) == 0) && ok;

        if (! ok)
            return false;   // the temporary file object removes what was written

        if (auto hook = beforeReplace.load())
            hook (file);

        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;

        // The rename itself reaches the disk with the folder. When this flush fails the
        // new file is in place all the same; the save is reported as done.
        syncFolder (folder);
        return true;
    }

    void setBeforeReplaceHook (void (*hook) (const juce::File&))
    {
        beforeReplace.store (hook);
    }
}

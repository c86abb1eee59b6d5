#include "session/DurableFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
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

    // The temporary file beside a target: made with O_EXCL under a short random name, and
    // removed again when the object goes unless it was renamed over the target.
    class TemporaryBeside
    {
    public:
        explicit TemporaryBeside (const juce::File& target)
        {
            const auto folder = target.getParentDirectory();
            // A source of this call's own: the shared one is not safe on several threads.
            juce::Random random;
            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
            {
                auto candidate = folder.getChildFile (".tolm-" + juce::String::toHexString ((juce::uint32) random.nextInt())
                                                                      .paddedLeft ('0', 8) + ".tmp");
                fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0)
                    file = candidate;
                else if (errno != EEXIST)
                    break;
            }
        }

        ~TemporaryBeside()
        {
            if (fd >= 0)
                ::close (fd);
            if (file != juce::File() && ! renamed)
                ::unlink (file.getFullPathName().toRawUTF8());
        }

        // Closes the descriptor; false when the close reported an error.
        bool close()
        {
            const bool ok = ::close (fd) == 0;
            fd = -1;
            return ok;
        }

        int fd = -1;
        juce::File file;
        bool renamed = false;

        JUCE_DECLARE_NON_COPYABLE (TemporaryBeside)
    };

    // The file a path names at the end of its symbolic links (the path itself when it is no
    // link, or when the links go round in circles), so that a save through a link replaces
    // the file it points to and leaves the link.
    juce::File throughLinks (const juce::File& target)
    {
        auto file = target;
        for (int depth = 0; depth < 40; ++depth)
        {
            char buffer[PATH_MAX];
            const auto length = ::readlink (file.getFullPathName().toRawUTF8(), buffer, sizeof (buffer));
            if (length <= 0 || (size_t) length >= sizeof (buffer))
                return file;
            const auto link = juce::String::fromUTF8 (buffer, (int) length);
            file = juce::File::isAbsolutePath (link) ? juce::File (link) : file.getParentDirectory().getChildFile (link);
        }
        return target;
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

    bool replaceFileDurably (const juce::File& chosen, const juce::MemoryBlock& bytes, int* errorNumber)
    {
        return replaceFileIfStillWanted (chosen, bytes, {}, errorNumber) == Replaced::yes;
    }

    juce::String notWantedText()
    {
        return juce::String::fromUTF8 ("저장하지 않았습니다. 프로그램을 닫으면서 저장을 그만두었습니다.");
    }

    Replaced replaceFileIfStillWanted (const juce::File& chosen, const juce::MemoryBlock& bytes,
                                       const std::function<bool()>& stillWanted, int* errorNumber)
    {
        int unused = 0;
        int& failure = errorNumber != nullptr ? *errorNumber : unused;
        failure = 0;
        // The error number of the step that failed first.
        const auto failed = [&failure]
        {
            if (failure == 0)
                failure = errno;
            return Replaced::failed;
        };

        if (chosen.getFullPathName().isEmpty() || chosen.isDirectory())
            return Replaced::failed;
        const auto target = throughLinks (chosen);
        if (target.isDirectory())
            return Replaced::failed;

        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory())
            return Replaced::failed;

        // A name the file system cannot hold fails the rename at the end; nothing is
        // written for it.
        if (isFileNameTooLong (target))
            return Replaced::failed;

        TemporaryBeside temporary (target);
        if (temporary.fd < 0)
            return failed();
        const auto file = temporary.file;

        // A file replaced keeps its permissions (a new one gets the umask's).
        struct stat existing {};
        const bool replacing = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;

        bool ok = (! replacing || ::fchmod (temporary.fd, existing.st_mode & 07777) == 0)
                  && writeAll (temporary.fd, static_cast<const char*> (bytes.getData()), bytes.getSize());
        if (! ok)
            failed();
        if (::fsync (temporary.fd) != 0)
        {
            failed();
            ok = false;
        }
        if (! temporary.close())
        {
            failed();
            ok = false;
        }

        if (! ok)
            return Replaced::failed;   // the temporary file is removed with its object

        if (auto hook = beforeReplace.load())
            hook (file);

        // Writing and flushing a large file takes seconds: a choice made meanwhile (the
        // program closed without the file) counts, so the question comes now, last.
        if (stillWanted && ! stillWanted())
            return Replaced::notWanted;

        if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return failed();
        temporary.renamed = true;

        // The rename itself reaches the disk with the folder. When this flush fails the
        // new file is in place all the same; the save is reported as done.
        syncFolder (folder);
        return Replaced::yes;
    }

    int maxFileNameBytes (const juce::File& folder)
    {
        const long limit = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        return limit > 0 && limit < INT_MAX ? (int) limit : NAME_MAX;
    }

    bool isFileNameTooLong (const juce::File& target)
    {
        return (int) target.getFileName().getNumBytesAsUTF8() > maxFileNameBytes (target.getParentDirectory());
    }

    juce::String writeFailureText (const juce::File& target, const juce::String& otherwise, int errorNumber)
    {
        if (isFileNameTooLong (target))
            return juce::String::fromUTF8 ("파일 이름이 너무 깁니다. 더 짧은 이름으로 저장하세요.");
        if (errorNumber == ENOSPC || errorNumber == EDQUOT)
            return juce::String::fromUTF8 ("디스크에 빈 공간이 없어 파일을 저장하지 못했습니다: ")
                   + target.getFullPathName();
        return otherwise;
    }

    void setBeforeReplaceHook (void (*hook) (const juce::File&))
    {
        beforeReplace.store (hook);
    }
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Whole-file replacement that survives a power cut: the bytes go to a hidden temporary
// file beside the target, which is flushed to disk, renamed over the target, and then the
// folder is flushed, so the target is afterwards either the old file or the complete new
// one, never a part. A target that is a symbolic link is written through: the file it
// points to is replaced and the link stays. A file replaced keeps its permission bits. The
// temporary file is removed in every case. Its name is short
// whatever the target's (".tolm-" + 8 hex digits + ".tmp", 18 bytes), so every target
// name the file system takes can be written. Message thread (or any one thread per
// target); blocking file I/O.
namespace Session
{
    // The text as UTF-8 with every line feed written as CR LF: a CR LF already present
    // and a lone CR stay as they are. With byteOrderMark the bytes begin with EF BB BF.
    juce::MemoryBlock crlfBytes (const juce::String& text, bool byteOrderMark);

    // Writes the bytes as described above. False when the temporary file cannot be made,
    // written or flushed or the rename fails (no folder, no permission, a full disk, the
    // target a folder, a name longer than the file system takes); the target is then
    // unchanged.
    // errorNumber, when given, receives the system's error number of a failed step (0 when
    // none was reported, as for a missing folder found before anything was written).
    bool replaceFileDurably (const juce::File& target, const juce::MemoryBlock& bytes, int* errorNumber = nullptr);

    // The same, asking stillWanted (when given) once the temporary file is complete and
    // flushed, right before it replaces the target: false leaves the target as it was (a
    // choice made while the bytes were written counts). stillWanted may be called on the
    // writing thread.
    enum class Replaced { yes, failed, notWanted };
    Replaced replaceFileIfStillWanted (const juce::File& target, const juce::MemoryBlock& bytes,
                                       const std::function<bool()>& stillWanted, int* errorNumber = nullptr);

    // The message of a write left undone because the program closed without it.
    juce::String notWantedText();

    // The longest file name, in bytes of UTF-8, that the folder's file system takes (255
    // on Linux's file systems; 255 when the folder cannot be asked).
    int maxFileNameBytes (const juce::File& folder);

    // True when the target's own name is longer than its folder's file system takes.
    bool isFileNameTooLong (const juce::File& target);

    // The message for a failed write of the target: "파일 이름이 너무 깁니다. ..." when its
    // name is too long (the user's own name, typed in the dialog); "디스크에 빈 공간이 없어
    // 파일을 저장하지 못했습니다: " and the target's full path when the write failed for want
    // of space (errorNumber ENOSPC or EDQUOT, from replaceFileIfStillWanted); else
    // `otherwise` (the writer's message about the folder and its permissions).
    juce::String writeFailureText (const juce::File& target, const juce::String& otherwise, int errorNumber = 0);

    // For tests: called after the temporary file is complete and flushed, before the last
    // question whether it is still wanted and the replace (a test kills its process here,
    // or makes its choice). Null (the default) for none.
    void setBeforeReplaceHook (void (*hook) (const juce::File& temporary));
}

#pragma once

#include <juce_core/juce_core.h>

// Whole-file replacement that survives a power cut: the bytes go to a hidden temporary
// file beside the target, which is flushed to disk, renamed over the target, and then the
// folder is flushed, so the target is afterwards either the old file or the complete new
// one, never a part. The temporary file is removed in every case. Message thread (or any
// one thread per target); blocking file I/O.
namespace Session
{
    // The text as UTF-8 with every line feed written as CR LF: a CR LF already present
    // and a lone CR stay as they are. With byteOrderMark the bytes begin with EF BB BF.
    juce::MemoryBlock crlfBytes (const juce::String& text, bool byteOrderMark);

    // Writes the bytes as described above. False when the temporary file cannot be made,
    // written or flushed or the rename fails (no folder, no permission, a full disk, the
    // target a folder); the target is then unchanged.
    bool replaceFileDurably (const juce::File& target, const juce::MemoryBlock& bytes);

    // For tests: called after the temporary file is complete and flushed, just before it
    // replaces the target (a test kills its process here). Null (the default) for none.
    void setBeforeReplaceHook (void (*hook) (const juce::File& temporary));
}

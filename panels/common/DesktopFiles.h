#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The desktop's file services as screens use them: JUCE's asynchronous save and open
// dialogs, the user's Documents folder and opening a file in the desktop's default
// application for its type (xdg-open). Tests replace the dialog and the opening so that
// the flows run without a window of the desktop. Message thread only.
namespace DesktopFiles
{
    // One dialog: its title, the folder or proposed file it starts at, its pattern, whether
    // it saves or opens, and the extension (without the dot) a saved file must have.
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        bool save = true;
        juce::String extension;
    };

    // Opens the dialog; holder keeps it alive (a new one replaces and destroys the old).
    // done gets the chosen file, or an empty File when the user closed it without one. A
    // save gets the request's extension (withExtension) and, when that file exists, the
    // program's own question in Korean (confirmOverwrite) first: "취소" is the same as
    // closing the dialog.
    void choose (std::unique_ptr<juce::FileChooser>& holder, const Request& request,
                 std::function<void (const juce::File&)> done);

    // The user's Documents folder (XDG); the home folder when that does not exist; an
    // empty File when there is neither.
    juce::File documentsFolder();

    // The longest file name Linux's file systems take, in bytes of UTF-8 (a Korean
    // syllable takes three).
    constexpr int maxNameBytes = 255;
    // Room kept for the extension of a proposed name: "." and the longest extension the
    // program writes (".tolm", ".html").
    constexpr int extensionBytes = 5;

    // A proposed file name without its extension: base then suffix (such as " 20261214"),
    // with the characters file names may not hold removed (juce::File::createLegalFileName)
    // and the base cut at a character, so that the name stays within 128 characters and,
    // with its extension, within maxNameBytes bytes. The suffix is kept whole.
    juce::String legalFileName (const juce::String& base, const juce::String& suffix);

    // The proposed file: name + extension in the Documents folder, or an empty File when
    // there is no such folder.
    juce::File proposedFile (const juce::String& legalName, const juce::String& extension);

    // The file with this extension (given without the dot): kept when its extension is
    // already that one in any case, else the extension replaced or added.
    juce::File withExtension (const juce::File& file, const juce::String& extension);

    // Asks "파일 덮어쓰기": the file exists, shall it be replaced ("덮어쓰기") or not
    // ("취소", the Return key's default, also Escape or the close button)? answer gets true
    // for replacing. A modal window of its own; returns at once.
    void confirmOverwrite (const juce::File& file, std::function<void (bool replace)> answer);

    // Opens an existing file in the default application for its type, through the
    // program's one launcher (XdgOpen: the full path as xdg-open's one argument, no shell);
    // false when it could not be started (or the file is missing).
    bool openInDefaultApplication (const juce::File& file);

    // Tests: while set, choose opens no file dialog but takes what this returns for the
    // request (the extension and the overwrite question follow as for a real dialog, after
    // a turn of the message loop), and openInDefaultApplication calls `opened` instead.
    // Empty functions restore the real services.
    void setOverrides (std::function<juce::File (const Request&)> dialog, std::function<void (const juce::File&)> opened);
}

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
    // One dialog: its title, the folder or proposed file it starts at, its pattern, and
    // whether it saves (with a warning before overwriting) or opens.
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        bool save = true;
    };

    // Opens the dialog; holder keeps it alive (a new one replaces and destroys the old).
    // done gets the chosen file, or an empty File when the user closed it without one.
    void choose (std::unique_ptr<juce::FileChooser>& holder, const Request& request,
                 std::function<void (const juce::File&)> done);

    // The user's Documents folder (XDG); the home folder when that does not exist; an
    // empty File when there is neither.
    juce::File documentsFolder();

    // The proposed file: name + extension in the Documents folder, or an empty File when
    // there is no such folder.
    juce::File proposedFile (const juce::String& legalName, const juce::String& extension);

    // The file with this extension (given without the dot): kept when its extension is
    // already that one in any case, else the extension replaced or added.
    juce::File withExtension (const juce::File& file, const juce::String& extension);

    // Opens an existing file in the default application for its type; false when it could
    // not be started (or the file is missing).
    bool openInDefaultApplication (const juce::File& file);

    // Tests: while set, choose opens no dialog but posts done with what this returns for
    // the request, and openInDefaultApplication calls `opened` instead. Empty functions
    // restore the real services.
    void setOverrides (std::function<juce::File (const Request&)> dialog, std::function<void (const juce::File&)> opened);
}

#include "panels/common/DesktopFiles.h"

namespace
{
    struct Overrides
    {
        std::function<juce::File (const DesktopFiles::Request&)> dialog;
        std::function<void (const juce::File&)> opened;
    };

    Overrides& overrides()
    {
        static Overrides o;
        return o;
    }
}

namespace DesktopFiles
{
    void setOverrides (std::function<juce::File (const Request&)> dialog, std::function<void (const juce::File&)> opened)
    {
        overrides() = { std::move (dialog), std::move (opened) };
    }

    void choose (std::unique_ptr<juce::FileChooser>& holder, const Request& request,
                 std::function<void (const juce::File&)> done)
    {
        if (auto& replacement = overrides().dialog)
        {
            holder.reset();
            const auto file = replacement (request);
            juce::MessageManager::callAsync ([done = std::move (done), file] { done (file); });
            return;
        }

        holder = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern);
        const int flags = request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                             | juce::FileBrowserComponent::warnAboutOverwriting
                                       : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        holder->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
    }

    juce::File documentsFolder()
    {
        // A desktop without a Documents folder offers the home folder instead of a folder
        // the dialog cannot open.
        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        if (documents.isDirectory())
            return documents;
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        return home.isDirectory() ? home : juce::File();
    }

    juce::File proposedFile (const juce::String& legalName, const juce::String& extension)
    {
        const auto folder = documentsFolder();
        if (folder == juce::File())
            return {};
        return folder.getChildFile (legalName + "." + extension);
    }

    juce::File withExtension (const juce::File& file, const juce::String& extension)
    {
        if (file.getFileExtension().equalsIgnoreCase ("." + extension))
            return file;
        return file.withFileExtension (extension);
    }

    bool openInDefaultApplication (const juce::File& file)
    {
        if (! file.existsAsFile())
            return false;
        if (auto& opened = overrides().opened)
        {
            opened (file);
            return true;
        }
        return file.startAsProcess();
    }
}

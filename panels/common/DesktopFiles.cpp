#include "panels/common/DesktopFiles.h"
#include "panels/common/SafeQuestionBox.h"

#include "platform/XdgOpen.h"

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

    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    // What follows the file dialog: the extension, then the question when the file exists.
    void finish (const DesktopFiles::Request& request, juce::File chosen, const std::function<void (const juce::File&)>& done)
    {
        if (chosen == juce::File() || ! request.save)
            return done (chosen);

        if (request.extension.isNotEmpty())
            chosen = DesktopFiles::withExtension (chosen, request.extension);
        if (! chosen.existsAsFile())
            return done (chosen);

        DesktopFiles::confirmOverwrite (chosen, [done, chosen] (bool replace) { done (replace ? chosen : juce::File()); });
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
            juce::MessageManager::callAsync ([request, done = std::move (done), file] { finish (request, file, done); });
            return;
        }

        // No warning of JUCE's own (in English, and about the name before the extension is
        // forced): the program asks itself once the final name is known.
        holder = std::make_unique<juce::FileChooser> (request.title, request.start, request.pattern);
        const int flags = request.save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                       : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        holder->launchAsync (flags, [request, done = std::move (done)] (const juce::FileChooser& chooser)
                             {
                                 finish (request, chooser.getResult(), done);
                             });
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

    juce::String legalFileName (const juce::String& base, const juce::String& suffix)
    {
        const auto legalSuffix = juce::File::createLegalFileName (suffix);
        const auto legalBase = juce::File::createLegalFileName (base);
        const int maxChars = 128 - legalSuffix.length();
        const int maxBytes = maxNameBytes - extensionBytes - (int) legalSuffix.getNumBytesAsUTF8();

        int chars = 0, bytes = 0;
        for (auto p = legalBase.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const int size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);
            if (chars + 1 > maxChars || bytes + size > maxBytes)
                break;
            ++chars;
            bytes += size;
        }
        return legalBase.substring (0, juce::jmax (0, chars)) + legalSuffix;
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

    void confirmOverwrite (const juce::File& file, std::function<void (bool replace)> answer)
    {
        const auto message = u8 ("같은 이름의 파일이 이미 있습니다.\n") + file.getFileName()
                             + u8 ("\n\n덮어쓰면 지금 파일의 내용은 사라집니다. 덮어쓸까요?");
        // The safe answer is the default: Return (with the focus mark on "취소", where the
        // box opens) and Space keep the file, as Escape does; only a deliberate choice of
        // "덮어쓰기" (its button, or Tab to it and then Return) replaces it.
        auto* box = new SafeQuestionBox (u8 ("파일 덮어쓰기"), message, juce::MessageBoxIconType::WarningIcon);
        box->addAnswer (u8 ("덮어쓰기"), 1);
        box->addAnswer (u8 ("취소"), 0, true);
        box->ask ([answer = std::move (answer)] (int result) { answer (result == 1); });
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
        // xdg-open with the path as one argument: no shell reads the name.
        return XdgOpen::launch (file.getFullPathName());
    }
}

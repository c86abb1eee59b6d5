/*
 * Picks a file through JUCE's dialog, or through a replacement function kept in one function-local
 * static while that is set.
 */
#include "panels/common/AudioFileChooser.h"

namespace
{
    std::function<juce::File()>& chooserOverride()
    {
        static std::function<juce::File()> replacement;
        return replacement;
    }
}

void setAudioFileChooserOverride (std::function<juce::File()> replacement)
{
    chooserOverride() = std::move (replacement);
}

void chooseAudioFile (std::unique_ptr<juce::FileChooser>& holder, std::function<void (const juce::File&)> done)
{
    if (auto& replacement = chooserOverride())
    {
        const auto file = replacement();
        // Posted rather than called directly, so done runs after chooseAudioFile has returned, as
        // it does with the asynchronous dialog.
        juce::MessageManager::callAsync ([done = std::move (done), file] { done (file); });
        return;
    }

    holder = std::make_unique<juce::FileChooser> ("Select an audio file to play", juce::File(),
                                                  "*.wav;*.aiff;*.aif;*.flac;*.mp3;*.ogg");
    holder->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
}

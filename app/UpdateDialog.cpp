/*
 * Builds the update window, fills it from one server answer and routes each way out through a
 * single gate. The static show creates the window, hands it ownership of the dialog and attaches
 * the two handlers. A click or the close button first has to win beginExit; the winner then does
 * its own work, if it has any, and calls onClose. That handler posts the window's deletion to the
 * message loop, and the dialog is destroyed along with its window. A page address reaches the
 * launcher only after isSafePageAddress has accepted it.
 */
#include "app/UpdateDialog.h"

#include "panels/common/Palette.h"

#include "platform/Fonts.h"
#include "platform/XdgOpen.h"

#include <utility>

namespace
{

    // Korean text and symbols have to pass through fromUTF8, because juce::String's plain char
    // constructor expects ASCII.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // Tests one decoded character, not a byte, so the ranges are Unicode code points. Non-ASCII
    // letters such as Hangul syllables pass.
    bool isUnsafeInAddress (juce::juce_wchar c)
    {
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f))  // controls and space
            return true;

        if (c == '"' || c == '\'' || c == '$' || c == '`' || c == '\\')
            return true;

        // Other white space, and invisible marks that change how an address reads.
        return juce::CharacterFunctions::isWhitespace (c)
            || c == 0xa0 || c == 0x1680 || c == 0x180e
            || (c >= 0x2000 && c <= 0x200f)
            || (c >= 0x2028 && c <= 0x202f)
            || (c >= 0x205f && c <= 0x206f)
            || c == 0x3000 || c == 0xfeff;
    }
}

//==============================================================================
void UpdateDialog::show (const UpdateChecker::Info& info, std::function<void (juce::String)> skipCallback)
{
    // Deleted by the posted close, or by JUCE at shutdown when the user never left it.
    class Window : public juce::DocumentWindow,
                   private juce::DeletedAtShutdown
    {
    public:
        Window()
            : DocumentWindow (utf8 ("Tolm - 업데이트"), Palette::windowBackground,
                              DocumentWindow::closeButton, true)
        {
        }

        void closeButtonPressed() override
        {
            if (dialog != nullptr)
                dialog->closeRequested();
        }

        // Becomes null by itself when the dialog is deleted, so a late close press finds nothing
        // to call.
        juce::Component::SafePointer<UpdateDialog> dialog;
    };

    auto* window = new Window();
    window->setUsingNativeTitleBar (true);

    auto* dialog = new UpdateDialog (info);
    window->dialog = dialog;
    // The window takes ownership and resizes itself to the content. This relies on the dialog's
    // constructor having already set its size, and the centring below uses the result.
    window->setContentOwned (dialog, true);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setResizable (false, false);
    window->setVisible (true);
    window->toFront (true);

    // The version is copied because info is the caller's reference and may be gone by the time the
    // user clicks.
    dialog->onSkip = [skip = std::move (skipCallback), version = info.version]
    {
        if (skip)
            skip (version);
    };

    // Deletion is posted, not done here, because this runs inside a click handler of a button that
    // the window owns. The posted flag keeps a second call from queueing another delete.
    dialog->onClose = [target = juce::Component::SafePointer<juce::Component> (window), posted = false]() mutable
    {
        if (std::exchange (posted, true))
            return;

        juce::MessageManager::callAsync ([target]
        {
            // If shutdown has already deleted the window, the safe pointer yields null and the
            // delete does nothing.
            delete target.getComponent();
        });
    };
}

//==============================================================================
UpdateDialog::UpdateDialog (const UpdateChecker::Info& offered)
    : info (offered)
{
    headlineLabel.setText (utf8 ("새 버전이 있습니다"), juce::dontSendNotification);
    headlineLabel.setFont (Fonts::sans (24.0f, true));
    headlineLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (headlineLabel);

    auto versionText = UpdateChecker::currentVersion() + utf8 ("  →  ") + info.version;

    if (info.date.isNotEmpty())
        versionText << "   (" << info.date << ")";

    versionLabel.setText (versionText, juce::dontSendNotification);
    versionLabel.setFont (Fonts::sans (15.0f));
    versionLabel.setColour (juce::Label::textColourId, Palette::bodyText);
    addAndMakeVisible (versionLabel);

    titleLabel.setText (info.title, juce::dontSendNotification);
    titleLabel.setFont (Fonts::sans (17.0f, true));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (titleLabel);

    notesEditor.setMultiLine (true, true);
    notesEditor.setReadOnly (true);
    notesEditor.setScrollbarsShown (true);
    notesEditor.setCaretVisible (false);
    notesEditor.setFont (Fonts::sans (15.0f));
    notesEditor.setColour (juce::TextEditor::backgroundColourId, Palette::faceGrey);
    notesEditor.setColour (juce::TextEditor::textColourId, Palette::bodyText);
    notesEditor.setColour (juce::TextEditor::outlineColourId, Palette::lineGrey);
    notesEditor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::lineGrey);

    juce::StringArray bulleted;

    for (const auto& note : info.notes)
        bulleted.add (utf8 ("· ") + note);

    notesEditor.setText (bulleted.joinIntoString ("\n\n"), false);
    addAndMakeVisible (notesEditor);

    downloadButton.setColour (juce::TextButton::buttonColourId, Palette::accentBlue);
    downloadButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    downloadButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    downloadButton.setButtonText (utf8 ("다운로드 페이지 열기"));
    downloadButton.onClick = [this]
    {
        if (! beginExit())
            return;

        // A refused address skips only the launch; the dialog still closes below.
        if (isSafePageAddress (info.page))
            if (auto& launch = pageLauncher())
                launch (info.page);

        if (onClose)
            onClose();
    };
    addAndMakeVisible (downloadButton);

    laterButton.setButtonText (utf8 ("나중에"));
    laterButton.onClick = [this]
    {
        if (beginExit() && onClose)
            onClose();
    };
    addAndMakeVisible (laterButton);

    skipButton.setButtonText (utf8 ("이 버전 건너뛰기"));
    skipButton.setColour (juce::TextButton::textColourOffId, Palette::dimText);
    skipButton.setColour (juce::TextButton::textColourOnId, Palette::dimText);
    skipButton.onClick = [this]
    {
        if (! beginExit())
            return;

        if (onSkip)
            onSkip();

        if (onClose)
            onClose();
    };
    addAndMakeVisible (skipButton);

    // Comes last because setSize triggers resized, which lays out the children configured above.
    setSize (560, heightForNotes (info.notes.size()));
}

UpdateDialog::~UpdateDialog() = default;

int UpdateDialog::heightForNotes (int numNotes)
{
    // No notes gives 252, raised to 280; one gives 306; five give 522; six would give 576 and are
    // held at 560, where the editor scrolls.
    return juce::jlimit (280, 560, 252 + 54 * numNotes);
}

void UpdateDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (Palette::surface);
    g.fillRoundedRectangle (16.0f, 16.0f,
                            (float) juce::jmax (0, getWidth() - 32),
                            (float) juce::jmax (0, getHeight() - 32),
                            16.0f);
}

void UpdateDialog::resized()
{
    // The 28 pixel inset leaves 12 pixels between the content and the edge of the painted card,
    // which starts at 16.
    auto area = getLocalBounds().reduced (28);

    headlineLabel.setBounds (area.removeFromTop (34));
    area.removeFromTop (4);
    versionLabel.setBounds (area.removeFromTop (22));
    area.removeFromTop (16);

    if (info.title.isNotEmpty())
    {
        titleLabel.setBounds (area.removeFromTop (24));
        area.removeFromTop (8);
    }
    else
    {
        // Without a title its 32 pixels go to the notes instead.
        titleLabel.setBounds ({});
    }

    auto buttonRow = area.removeFromBottom (46);
    area.removeFromBottom (16);
    notesEditor.setBounds (area);

    skipButton.setBounds (buttonRow.removeFromLeft (150));
    downloadButton.setBounds (buttonRow.removeFromRight (190));
    buttonRow.removeFromRight (8);
    laterButton.setBounds (buttonRow.removeFromRight (110));
}

void UpdateDialog::closeRequested()
{
    if (beginExit() && onClose)
        onClose();
}

bool UpdateDialog::beginExit()
{
    // exchange returns the old value, so the first call sees false and gives true; later calls
    // give false. Nothing resets the flag.
    return ! std::exchange (exiting, true);
}

//==============================================================================
bool UpdateDialog::isSafePageAddress (const juce::String& address)
{
    const auto separator = address.indexOf ("://");

    // Refuses both a missing separator (-1) and an empty scheme (0).
    if (separator <= 0)
        return false;

    const auto scheme = address.substring (0, separator);

    if (! (scheme.equalsIgnoreCase ("http") || scheme.equalsIgnoreCase ("https")))
        return false;

    const auto rest = address.substring (separator + 3);

    if (rest.isEmpty() || rest.startsWithChar ('/'))  // no host
        return false;

    // Scans the whole address, since the checks above look only at its beginning.
    for (auto p = address.getCharPointer(); ! p.isEmpty(); ++p)
        if (isUnsafeInAddress (*p))
            return false;

    return true;
}

// Returns a reference to one shared function, so an assignment through it lasts for later dialogs
// too. The download button reads it at click time and skips the launch if it is empty.
std::function<void (const juce::String&)>& UpdateDialog::pageLauncher()
{
    // A browser that cannot be started is not reported.
    static std::function<void (const juce::String&)> launcher = [] (const juce::String& address) { XdgOpen::launch (address); };
    return launcher;
}

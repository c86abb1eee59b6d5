/*
 * Turns the device manager's condition into a state, and that state into the text shown to the
 * user. It also builds the list of active inputs and keeps a stored choice within such a list.
 */
#include "engine/audio/AudioDeviceStatus.h"

namespace AudioDeviceStatus
{
State stateOf (juce::AudioDeviceManager& manager)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
        return State::none;
    return device->isOpen() ? State::open : State::lost;
}

juce::String messageFor (State state, const juce::String& deviceName, const juce::String& error)
{
    switch (state)
    {
        case State::open:
            return {};
        case State::lost:
            return juce::String::fromUTF8 ("오디오 장치 연결이 끊어졌습니다")
                   + (deviceName.isNotEmpty() ? " (" + deviceName + ")" : juce::String())
                   + juce::String::fromUTF8 (". 진행 중이던 측정을 멈췄습니다.\n"
                                             "장치를 다시 선택하거나 Retry를 누르세요 (JACK: 서버를 다시 시작한 뒤).");
        case State::none:
            // Leaves the switch for the text below, the only one that includes the opening error.
            break;
    }

    auto text = juce::String::fromUTF8 ("열린 오디오 장치가 없습니다. 위에서 ALSA 장치나 JACK을 선택하거나 Retry를 누르세요.");
    if (error.isNotEmpty())
        text << "\n(" << error << ")";
    return text;
}

juce::String deviceNeededMessage()
{
    return juce::String::fromUTF8 ("오디오 장치 없이 재생하거나 측정할 수 없습니다 -- 먼저 장치를 선택하세요.");
}

juce::StringArray activeInputItems (const juce::StringArray& channelNames, const juce::BigInteger& activeInputs)
{
    juce::StringArray items;
    // -1 when no input is active, so the loop does not run and the list is empty.
    const int highest = activeInputs.getHighestBit();
    for (int i = 0; i <= highest; ++i)
        if (activeInputs[i])
            items.add (juce::String (i + 1) + ": " + channelNames[i]);
    return items;
}

int clampChannel (int stored, int count) noexcept
{
    if (count <= 0)
        return 0;
    // With count 2, a stored 5 gives 1 and a stored -1 gives 0.
    return juce::jlimit (0, count - 1, stored);
}
}

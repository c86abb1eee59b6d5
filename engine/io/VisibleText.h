#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// Text from a file as a message quotes it: every character that draws nothing or moves the
// text (control characters, DEL, the C1 controls, zero-width and direction marks, the soft
// hyphen, the byte-order mark) is written as "<U+000B>", so that "1000<VT>0.5" is never
// shown as "10000.5". Every message that quotes text from outside goes through it.
// Any thread; no state.
juce::String visibleText (const juce::String& text);

// The same for UTF-8 bytes that are known to be valid (text taken from a juce::String, or
// checked with isStrictUtf8).
juce::String visibleText (std::string_view utf8);

#pragma once

#include <juce_core/juce_core.h>

// Text from bytes that came from outside (a file, a server's reply), decoded as JUCE's
// createStringFromData does (UTF-16 or UTF-8 by byte-order mark, UTF-8 when valid, else
// Windows-1252), but from a zero-terminated copy: JUCE's decoders may read one character
// past the end of what they are given (a UTF-8 byte-order mark alone reads the byte after
// it). Any thread.
juce::String textFromBytes (const void* data, size_t size);

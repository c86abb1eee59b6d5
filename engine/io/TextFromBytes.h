#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Text from bytes that came from outside (a file, a server's reply): the one way such
// bytes become a juce::String. JUCE's own decoders accept overlong and other invalid
// UTF-8 and then size a string by decoded characters while copying raw bytes (a heap
// overflow), and may read one character past the end of what they are given; these
// functions never hand JUCE bytes it could misread.
//
// Any thread; no state.

// True when the bytes are strict UTF-8: no overlong forms, no surrogates (U+D800 ..
// U+DFFF), nothing above U+10FFFF, no sequence cut short, and no zero byte.
bool isStrictUtf8 (const void* data, std::size_t size) noexcept;

// The text of the bytes. With a UTF-16 byte-order mark, UTF-16 of that byte order (a
// surrogate without its pair becomes U+FFFD, the text ends at a zero unit); else, after
// an optional UTF-8 byte-order mark and up to the first zero byte, strict UTF-8 when the
// bytes are that, otherwise Windows-1252 (so stray bytes of another encoding stay
// visible as characters and never reach a UTF-8 decoder). Empty for no bytes or more
// than 2 GB.
juce::String textFromBytes (const void* data, std::size_t size);

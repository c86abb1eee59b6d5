#include "engine/io/TextFromBytes.h"

#include <limits>

juce::String textFromBytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max() - 8)
        return {};

    // Four zero bytes: a terminator for UTF-8 and for UTF-16 of either alignment.
    juce::HeapBlock<char> copy (size + 4, true);
    std::memcpy (copy.get(), data, size);
    return juce::String::createStringFromData (copy.get(), (int) size);
}

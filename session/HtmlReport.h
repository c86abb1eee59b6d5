#pragma once

#include "session/SessionData.h"

#include <functional>

// The HTML report: one self-contained UTF-8 page of a job (inline style sheet, result
// tables, chart images as PNG data URIs), CR LF line ends, no byte-order mark. Message
// thread.
namespace Session
{
    // Builds the page and writes it through a temporary file that replaces the target only
    // when complete. On failure sets error and returns false, the target unchanged.
    // stillWanted, when given, is asked right before the replace (replaceFileIfStillWanted).
    bool toHtml (const Data& data, const juce::File& target, const ChartImages& charts, juce::String& error,
                 const std::function<bool()>& stillWanted = {});

    // The page (lines ended by "\n"). A record without createdAt (one made from the live
    // screens) is dated writtenAt, as "YYYY-MM-DD HH:MM" in local time.
    juce::String htmlDocument (const Data& data, const ChartImages& charts, juce::Time writtenAt);

    // "&", "<", ">" and the double quote as entities, in that order; the rest unchanged.
    juce::String escapeHtml (const juce::String& text);

    // The image as PNG in standard Base64; empty for a null image or a failed encoding.
    juce::String imageToPngBase64 (const juce::Image& image);
}

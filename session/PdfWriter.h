#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

// Writes page images as a PDF 1.4 file, one A4 page (595 x 842 pt) per image, each page a
// single JPEG image scaled to the whole page: no text objects, no fonts. The whole file is
// built in memory and then replaces the target in one piece (or not at all).
//
// Objects for N pages: 1 the catalog, 2 the page tree, then per page i: 3i + 3 the page,
// 3i + 4 its content stream, 3i + 5 its image.
//
// One object per call of write; message thread (any one thread).
class PdfWriter
{
public:
    // Writes the file. False with error set to the user's message when there are no pages,
    // a page cannot be encoded (nothing touched in either case) or the file cannot be
    // written (the target stays as it was). Error is untouched on success.
    static bool write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       float jpegQuality);

    // The file's bytes; false with error set when there are no pages or a page cannot be
    // encoded.
    static bool build (const std::vector<juce::Image>& pages, juce::MemoryBlock& bytes, juce::String& error,
                       float jpegQuality);

    // The image as a baseline JPEG at this quality (0.92 is 92 of 100); empty for a null
    // image or when the encoder gives nothing.
    static juce::MemoryBlock encodeJpeg (const juce::Image& image, float quality);

    // One page ready for the file: its JPEG and its size in pixels. Callers that must not
    // hold the message thread for the whole file encode page by page, then write.
    struct EncodedPage
    {
        juce::MemoryBlock jpeg;
        int width = 0, height = 0;
    };
    static EncodedPage encodePage (const juce::Image& image, float quality);

    // write, for pages already encoded (the same messages; an empty JPEG is a page that
    // could not be encoded).
    // stillWanted, when given, is asked right before the replace
    // (Session::replaceFileIfStillWanted).
    static bool writeEncoded (const std::vector<EncodedPage>& pages, const juce::File& file, juce::String& error,
                              const std::function<bool()>& stillWanted = {});

private:
    PdfWriter();

    static bool assemble (const std::vector<EncodedPage>& pages, juce::MemoryBlock& bytes, juce::String& error);

    // Notes where object n begins and writes its header line.
    void beginObject (int n);
    void text (const juce::String& ascii);

    juce::MemoryOutputStream out;
    std::vector<juce::int64> offsets;
};

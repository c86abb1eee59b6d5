/*
 * Assembles a PDF from JPEG pages and saves it. Images pass through encodePage, then assemble lays
 * out the objects in one stream while beginObject notes their byte positions, and the
 * cross-reference table at the end is made from those notes. write and build take raw images,
 * writeEncoded takes pages encoded earlier; all of them end in assemble, which checks the pages
 * and sets the messages for unusable ones. No file is touched until the complete bytes exist.
 */
#include "session/PdfWriter.h"

#include "session/DurableFile.h"

namespace
{
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    juce::String zeroPadded (juce::int64 value)
    {
        // A cross-reference entry must be exactly 20 bytes, ten of them the offset: 17 becomes
        // "0000000017".
        return juce::String (value).paddedLeft ('0', 10);
    }
}

PdfWriter::PdfWriter() : out (256) {}

void PdfWriter::beginObject (int n)
{
    // Object numbers start at 1, so object n uses slot n - 1. The position is taken before the
    // header line is written, as the table must point at the object's number.
    if ((int) offsets.size() < n)
        offsets.resize ((size_t) n, 0);
    offsets[(size_t) n - 1] = out.getPosition();
    text (juce::String (n) + " 0 obj\n");
}

void PdfWriter::text (const juce::String& ascii)
{
    out.write (ascii.toRawUTF8(), ascii.getNumBytesAsUTF8());
}

juce::MemoryBlock PdfWriter::encodeJpeg (const juce::Image& image, float quality)
{
    if (! image.isValid())
        return {};

    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat format;
    format.setQuality (quality);
    if (! format.writeImageToStream (image, jpeg))
        return {};
    return jpeg.getMemoryBlock();
}

PdfWriter::EncodedPage PdfWriter::encodePage (const juce::Image& image, float quality)
{
    // A failed encoding is not reported here: it shows as an empty jpeg, which assemble turns into
    // the error.
    return { encodeJpeg (image, quality), image.getWidth(), image.getHeight() };
}

bool PdfWriter::build (const std::vector<juce::Image>& pages, juce::MemoryBlock& bytes, juce::String& error,
                       float jpegQuality)
{
    if (pages.empty())
        return assemble ({}, bytes, error);

    // Every page is encoded before a byte of the file is made; the first that fails ends it.
    std::vector<EncodedPage> encoded;
    encoded.reserve (pages.size());
    for (const auto& page : pages)
    {
        encoded.push_back (encodePage (page, jpegQuality));
        // The failed page stays in the list as its last entry, so that assemble finds it and sets
        // the message.
        if (encoded.back().jpeg.isEmpty())
            break;
    }
    return assemble (encoded, bytes, error);
}

bool PdfWriter::assemble (const std::vector<EncodedPage>& pages, juce::MemoryBlock& bytes, juce::String& error)
{
    if (pages.empty())
    {
        error = u8 ("PDF로 만들 페이지가 없습니다.");
        return false;
    }
    for (const auto& page : pages)
    {
        if (page.jpeg.isEmpty())
        {
            error = u8 ("페이지 이미지를 변환하지 못했습니다.");
            return false;
        }
    }

    PdfWriter w;
    const int n = (int) pages.size();

    w.text ("%PDF-1.4\n");
    // A comment line of bytes above 127, the customary mark of a file with binary content. It goes
    // straight to the stream with its length, since text is for ASCII.
    w.out.write ("\x25\xe2\xe3\xcf\xd3\x0a", 6);

    w.beginObject (1);
    w.text ("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

    w.beginObject (2);
    w.text ("<< /Type /Pages /Count " + juce::String (n) + " /Kids [");
    // The pages are named before they are written, which works because their numbers follow from
    // i: two pages give 3 and 6.
    for (int i = 0; i < n; ++i)
        w.text (" " + juce::String (3 * i + 3) + " 0 R");
    w.text (" ] >>\nendobj\n");

    // An image is drawn in a unit square; cm stretches that square to the full page, whatever the
    // image's own proportions.
    const juce::String content ("q\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\n");
    for (int i = 0; i < n; ++i)
    {
        const auto& page = pages[(size_t) i];
        const auto& jpeg = page.jpeg;

        w.beginObject (3 * i + 3);
        w.text ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 "
                + juce::String (3 * i + 5) + " 0 R >> >> /Contents " + juce::String (3 * i + 4) + " 0 R >>\nendobj\n");

        w.beginObject (3 * i + 4);
        w.text ("<< /Length " + juce::String ((int) content.getNumBytesAsUTF8()) + " >>\nstream\n");
        w.text (content);
        w.text ("endstream\nendobj\n");

        w.beginObject (3 * i + 5);
        // The JPEG goes in as it is, since DCTDecode is PDF's filter for that format. Length
        // counts its bytes alone; the line break before endstream is not part of it.
        w.text ("<< /Type /XObject /Subtype /Image /Width " + juce::String (page.width) + " /Height "
                + juce::String (page.height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length "
                + juce::String ((juce::int64) jpeg.getSize()) + " >>\nstream\n");
        w.out.write (jpeg.getData(), jpeg.getSize());
        w.text ("\nendstream\nendobj\n");
    }

    // Taken before the table is written, because startxref must give the position of the word
    // xref.
    const auto xref = w.out.getPosition();
    // One more than the objects, for the free entry 0 that heads the table: a single page makes
    // five objects and six entries.
    const auto entries = juce::String ((int) w.offsets.size() + 1);
    w.text ("xref\n0 " + entries + "\n0000000000 65535 f \n");
    // Slots are in order of object number, as the table requires, and the loop above has filled
    // every one.
    for (auto offset : w.offsets)
        w.text (zeroPadded (offset) + " 00000 n \n");
    w.text ("trailer\n<< /Size " + entries + " /Root 1 0 R >>\nstartxref\n" + juce::String (xref) + "\n%%EOF\n");

    bytes = w.out.getMemoryBlock();
    return true;
}

bool PdfWriter::write (const std::vector<juce::Image>& pages, const juce::File& file, juce::String& error,
                       float jpegQuality)
{
    juce::MemoryBlock bytes;
    if (! build (pages, bytes, error, jpegQuality))
        return false;

    int failure = 0;
    // Replaces the file without asking whether it is still wanted; writeEncoded is the variant
    // that asks.
    if (! Session::replaceFileDurably (file, bytes, &failure))
    {
        error = Session::writeFailureText (file, u8 ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."), failure);
        return false;
    }
    return true;
}

bool PdfWriter::writeEncoded (const std::vector<EncodedPage>& pages, const juce::File& file, juce::String& error,
                              const std::function<bool()>& stillWanted)
{
    juce::MemoryBlock bytes;
    if (! assemble (pages, bytes, error))
        return false;

    int failure = 0;
    // Only a failed replace goes on to the message below; an unwanted one returns false with its
    // own text.
    switch (Session::replaceFileIfStillWanted (file, bytes, stillWanted, &failure))
    {
        case Session::Replaced::yes:       return true;
        case Session::Replaced::notWanted: error = Session::notWantedText(); return false;
        case Session::Replaced::failed:    break;
    }
    error = Session::writeFailureText (file, u8 ("PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요."), failure);
    return false;
}

/*
 * Checks the PDF writer from three sides: the exact bytes it builds in memory, what outside tools
 * make of a written report, and what a refused write leaves on disk. The byte test works on plain
 * one-colour pages through pdfOf, so it needs no file. The report test starts qpdf, pdfinfo and
 * pdftoppm through run, which must be installed, and compares the rendered pages with the drawn
 * ones. The last test keeps one old file in a scratch folder and looks at it after each refusal.
 */
#include "session/PdfWriter.h"
#include "session/ReportPages.h"
#include "tests/session/PpmImage.h"
#include "tests/session/ReportJob.h"
#include "tests/session/SessionTestSupport.h"

#include <cmath>
#include <regex>

using namespace sessiontest;

namespace
{
    juce::Image solidPage (juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, Session::reportPageWidth, Session::reportPageHeight, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    std::string pdfOf (const std::vector<juce::Image>& pages)
    {
        juce::MemoryBlock bytes;
        juce::String error;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; after a failure the caller goes on with whatever bytes there are.
        EXPECT_TRUE (PdfWriter::build (pages, bytes, error, 0.92f)) << error;
        return asText (bytes);
    }

    // Runs a program and returns its standard output; exit code in `code`.
    std::string run (const juce::StringArray& args, int& code)
    {
        juce::ChildProcess process;
        // Error output is captured along with standard output, so that a tool's complaint appears
        // in the failure message.
        if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            code = -1;
            return {};
        }
        // The output is drained before the wait: a child that fills its pipe would otherwise block
        // and never finish.
        const auto output = process.readAllProcessOutput().toStdString();
        process.waitForProcessToFinish (60000);
        code = (int) process.getExitCode();
        return output;
    }
}

// The file's byte layout for one and three pages: objects in order, each at the offset its
// cross-reference entry gives, 20-byte entries, startxref at "xref", the trailer's size.
TEST (PdfWriter, ByteLayout)
{
    for (int n : { 1, 3 })
    {
        std::vector<juce::Image> pages;
        // Red is 0, 40 and 80 for the three pages, so their pictures differ.
        for (int i = 0; i < n; ++i)
            pages.push_back (solidPage (juce::Colour ((juce::uint8) (40 * i), 90, 200)));
        const auto pdf = pdfOf (pages);

        // Nine bytes of version line, then a comment line of six whose four bytes above 127 mark
        // the file as binary.
        ASSERT_EQ (pdf.substr (0, 15), std::string ("%PDF-1.4\n\x25\xe2\xe3\xcf\xd3\x0a", 15));
        ASSERT_EQ (pdf.substr (pdf.size() - 6), "%%EOF\n");

        // A catalog and a page tree, then a page, a content stream and an image for each page: 5
        // objects for one page, 11 for three.
        const int objects = 3 * n + 2;
        // The leading newline keeps the search from matching inside "startxref"; adding 1 steps
        // over it to the x.
        const auto xref = pdf.rfind ("\nxref\n") + 1;
        ASSERT_NE (xref, std::string::npos);
        // Entry 0 is the head of the free list, so the table holds one entry more than there are
        // objects.
        const auto table = "xref\n0 " + std::to_string (objects + 1) + "\n0000000000 65535 f \n";
        ASSERT_EQ (pdf.substr (xref, table.size()), table);

        size_t previous = 0;
        for (int k = 1; k <= objects; ++k)
        {
            // Entry 0 is already part of table, so object 1 starts right behind it and object k
            // lies 20 * (k - 1) bytes further on.
            const auto entry = pdf.substr (xref + table.size() + 20 * (size_t) (k - 1), 20);
            ASSERT_TRUE (std::regex_match (entry, std::regex ("\\d{10} 00000 n \n"))) << entry;
            const auto offset = (size_t) std::stoull (entry.substr (0, 10));
            EXPECT_GT (offset, previous);
            // The 7 is the length of " 0 obj" with its newline; for object 10 the comparison
            // covers 9 characters.
            EXPECT_EQ (pdf.substr (offset, std::to_string (k).size() + 7), std::to_string (k) + " 0 obj\n") << "object " << k;
            previous = offset;
        }

        const auto trailer = "trailer\n<< /Size " + std::to_string (objects + 1) + " /Root 1 0 R >>\nstartxref\n"
                             + std::to_string (xref) + "\n%%EOF\n";
        // Taken to the end of the file, so nothing may follow the trailer.
        EXPECT_EQ (pdf.substr (xref + table.size() + 20 * (size_t) objects), trailer);

        std::string kids;
        // Page objects are numbered 3, 6 and 9, with their content and image in the two numbers
        // after each.
        for (int i = 0; i < n; ++i)
            kids += " " + std::to_string (3 * i + 3) + " 0 R";
        EXPECT_NE (pdf.find ("2 0 obj\n<< /Type /Pages /Count " + std::to_string (n) + " /Kids [" + kids + " ] >>\nendobj\n"),
                   std::string::npos);
        EXPECT_NE (pdf.find ("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"), std::string::npos);

        for (int i = 0; i < n; ++i)
        {
            const auto page = std::to_string (3 * i + 3), content = std::to_string (3 * i + 4), image = std::to_string (3 * i + 5);
            EXPECT_NE (pdf.find (page + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 "
                                 + image + " 0 R >> >> /Contents " + content + " 0 R >>\nendobj\n"), std::string::npos);
            // The matrix stretches the unit square of the image over the 595 x 842 point page. The
            // four lines take 2 + 19 + 8 + 2 = 31 bytes, the last newline included.
            EXPECT_NE (pdf.find (content + " 0 obj\n<< /Length 31 >>\nstream\nq\n595 0 0 842 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"),
                       std::string::npos);

            // The image stream holds exactly /Length bytes of JPEG.
            std::smatch m;
            const std::regex header (image + " 0 obj\n<< /Type /XObject /Subtype /Image /Width 1240 /Height 1755 /ColorSpace "
                                     "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length (\\d+) >>\nstream\n");
            ASSERT_TRUE (std::regex_search (pdf, m, header)) << "image " << i;
            // The match ends with the newline after "stream", so this is the first byte of the
            // image data.
            const auto start = (size_t) (m.position (0) + m.length (0));
            const auto length = (size_t) std::stoull (m[1]);
            // A JPEG starts with the marker FF D8 and ends with FF D9; a wrong /Length would put
            // the second check or the one after it on other bytes.
            EXPECT_EQ (pdf.substr (start, 2), "\xff\xd8");
            EXPECT_EQ (pdf.substr (start + length - 2, 2), "\xff\xd9");
            EXPECT_EQ (pdf.substr (start + length, 18), "\nendstream\nendobj\n");
        }
    }
}

// The report of the synthetic job, written, checked by qpdf, measured by pdfinfo and
// rendered back by pdftoppm: each page matches the page image drawn.
TEST (PdfWriter, ReportReadByPopplerAndQpdf)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("report.pdf");
    const auto pages = Session::renderReportPages (reportjob::smallJob(), reportjob::fourCharts());
    ASSERT_EQ (pages.size(), 3u);

    juce::String error;
    ASSERT_TRUE (PdfWriter::write (pages, file, error, 0.92f)) << error;
    EXPECT_TRUE (error.isEmpty());

    int code = 0;
    const auto check = run ({ "qpdf", "--check", file.getFullPathName() }, code);
    EXPECT_EQ (code, 0) << check;
    EXPECT_NE (check.find ("No syntax or stream encoding errors found"), std::string::npos) << check;

    const auto info = run ({ "pdfinfo", file.getFullPathName() }, code);
    ASSERT_EQ (code, 0) << info;
    EXPECT_TRUE (std::regex_search (info, std::regex ("Pages:\\s+3\n"))) << info;
    EXPECT_TRUE (std::regex_search (info, std::regex ("Page size:\\s+595 x 842 pts \\(A4\\)"))) << info;
    EXPECT_TRUE (std::regex_search (info, std::regex ("PDF version:\\s+1.4"))) << info;

    const auto prefix = scratch.file ("page").getFullPathName();
    // At 150 dpi, 595 x 842 points come to about 1239.6 x 1754.2 pixels; the explicit scale gives
    // exactly the size of the drawn pages.
    run ({ "pdftoppm", "-r", "150", "-scale-to-x", "1240", "-scale-to-y", "1755", file.getFullPathName(), prefix }, code);
    ASSERT_EQ (code, 0);
    for (int i = 0; i < 3; ++i)
    {
        // pdftoppm numbers its files with as many digits as the page count needs, so "page-1"
        // holds for fewer than ten pages.
        const auto back = readPpm (scratch.file ("page-" + juce::String (i + 1) + ".ppm"));
        ASSERT_TRUE (back.isValid()) << "page " << i + 1;
        // meanDifference walks the first picture's size and reads the second at the same
        // positions, so the sizes must agree first.
        ASSERT_EQ (back.getBounds(), pages[(size_t) i].getBounds());
        // The margin, out of 255, leaves room for JPEG loss and the renderer's resampling.
        EXPECT_LT (meanDifference (back, pages[(size_t) i]), 1.5) << "page " << i + 1;
    }

    // A page of another picture differs clearly: the comparison can fail.
    const auto other = readPpm (scratch.file ("page-2.ppm"));
    EXPECT_GT (meanDifference (other, pages[0]), 5.0);
}

TEST (PdfWriter, FailuresTouchNoFile)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("old.pdf");
    // This is the folder's sole entry, which is why a count of 1 below means that nothing was
    // added.
    ASSERT_TRUE (file.replaceWithText ("old contents"));
    const auto page = solidPage (juce::Colours::white);

    struct Case
    {
        const char* what;
        std::vector<juce::Image> pages;
        juce::File target;
        const char* message;
    };
    const std::vector<Case> cases {
        { "no pages", {}, file, "PDF로 만들 페이지가 없습니다." },
        { "a null page", { page, juce::Image() }, file, "페이지 이미지를 변환하지 못했습니다." },
        { "folder missing", { page }, scratch.file ("missing").getChildFile ("x.pdf"), "PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요." },
        { "target a folder", { page }, scratch.folder, "PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요." },
        { "parent a file", { page }, file.getChildFile ("x.pdf"), "PDF 파일을 저장할 수 없습니다. 경로와 쓰기 권한을 확인하세요." },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (PdfWriter::write (c.pages, c.target, error, 0.92f)) << c.what;
        EXPECT_EQ (error, u8 (c.message)) << c.what;
        EXPECT_EQ (file.loadFileAsString(), "old contents") << c.what;
        // Hidden files are left out here and counted in the next check, so a leftover hidden
        // temporary file fails with its own message. For the missing folder, the count also shows
        // that it was not created.
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
            << c.what;
        EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << c.what << ": a temporary file stayed";
    }

    // Pages encoded beforehand: the same refusals.
    for (const auto& [pages, message] : { std::pair { std::vector<PdfWriter::EncodedPage> {}, "PDF로 만들 페이지가 없습니다." },
                                          std::pair { std::vector<PdfWriter::EncodedPage> { PdfWriter::encodePage (page, 0.92f), {} },
                                                      "페이지 이미지를 변환하지 못했습니다." } })
    {
        // In the second case a good page comes before the empty one, so a single bad page is
        // enough to refuse the whole file.
        juce::String error;
        EXPECT_FALSE (PdfWriter::writeEncoded (pages, file, error));
        EXPECT_EQ (error, u8 (message));
        EXPECT_EQ (file.loadFileAsString(), "old contents");
    }

    // An existing file is replaced whole.
    juce::String error;
    // The target still holds the old text after all the refusals, so the PDF header found next
    // must come from this write.
    ASSERT_TRUE (PdfWriter::write ({ page }, file, error, 0.92f));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("%PDF-1.4"));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (PdfWriter::encodeJpeg (juce::Image(), 0.92f).isEmpty());
}

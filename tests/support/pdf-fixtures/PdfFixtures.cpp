/*
 * Makes PDF files for tests in three ways: drawn with cairo, written object by object where exact
 * actions or a picture stream are needed, or copied from another PDF with encryption or damage.
 * The makers and copiers return the path they were given, even after a failed check, so one call
 * can feed the next. Link rectangles are kept in cairo's space, with the origin at the top left,
 * and are turned over for hand-written annotations. firstBrokenPage reads a file back through the
 * application's own PdfDocument.
 */
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include "platform/pdf/PdfDocument.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TestFiles.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace testsupport::pdf {

namespace {

// The tag encloses no drawing, so its rect attribute alone sets the clickable area; the stroked
// frame just makes it visible. what holds the target, and the result reads like "dest='p3'
// rect=[20 60 100 20]".
void linkAt(cairo_t *cr, const CGRect &r, const std::string &what)
{
    char rect[128];
    snprintf(rect, sizeof rect, " rect=[%g %g %g %g]", r.origin.x, r.origin.y, r.size.width, r.size.height);
    std::string attributes = what + rect;
    cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
    cairo_tag_end(cr, CAIRO_TAG_LINK);
    cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_stroke(cr);
}

// ASSERT leaves only this function: the test is marked as failed, but the caller carries on and
// returns its path.
void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Writes a document of the given objects, numbered from 1 (the first is
// the catalogue), with its cross-reference table.
std::string writeObjects(const std::string &path, const std::vector<std::string> &objects)
{
    // This header is 9 bytes long, so object 1 starts at offset 9. Offsets are taken from the
    // string as it grows, so nothing may be put in front later.
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = out.size();
    // The table has one entry more than there are objects, as entry 0 heads the list of free
    // objects: three objects give "0 4".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, since readers find it by multiplication; the space
        // before the newline makes up the count. Object 1 gives "0000000009 00000 n ".
        snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    writeFile(path, out);
    return path;
}

} // namespace

std::string makePdf(const std::string &path, const Options &options)
{
    cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), kPageWidth, kPageHeight);
    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 18);
    // Every page carries a named destination, p1, p2 and so on, which the links and the outline
    // refer to.
    for (int page = 1; page <= options.pages; ++page) {
        std::string dest = "name='p" + std::to_string(page) + "'";
        cairo_tag_begin(cr, CAIRO_TAG_DEST, dest.c_str());
        cairo_move_to(cr, 20, 30);
        std::string title = "Page " + std::to_string(page);
        cairo_show_text(cr, title.c_str());
        cairo_tag_end(cr, CAIRO_TAG_DEST);
        cairo_move_to(cr, 20, 380);
        cairo_show_text(cr, ("Body of page " + std::to_string(page)).c_str());
        if (page == 1 && options.links) {
            linkAt(cr, kHttpsLink, "uri='https://example.com/a'");
            linkAt(cr, kWwwLink, "uri='www.example.org/b'");
            linkAt(cr, kScriptLink, "uri='javascript:alert(1)'");
            linkAt(cr, kFileLink, "uri='file:///etc/passwd'");
            // The target is named before page 3 is drawn, and exists only in documents of three
            // pages or more.
            if (options.pages >= 3) linkAt(cr, kNamedLink, "dest='p3'");
            linkAt(cr, kHttpLink, "uri='http://example.com/plain'");
        }
        cairo_show_page(cr);
    }
    if (options.outline && options.pages >= 3) {
        // The returned number serves as the parent of the next entry, which nests the outline
        // three levels deep: Chapter 1, Section 1.1, Detail 1.1.1.
        int c1 = cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "Chapter 1", "dest='p1'",
                                               CAIRO_PDF_OUTLINE_FLAG_OPEN);
        int s11 = cairo_pdf_surface_add_outline(surface, c1, "Section 1.1", "dest='p2'", CAIRO_PDF_OUTLINE_FLAG_OPEN);
        cairo_pdf_surface_add_outline(surface, s11, "Detail 1.1.1", "dest='p3'", CAIRO_PDF_OUTLINE_FLAG_OPEN);
        cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "Web site", "uri='https://example.com/'",
                                      CAIRO_PDF_OUTLINE_FLAG_OPEN);
        std::string last = "dest='p" + std::to_string(options.pages) + "'";
        cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "Chapter 2", last.c_str(),
                                      CAIRO_PDF_OUTLINE_FLAG_OPEN);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the document, so the status is read after it, and before
    // destroy gives up the surface.
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
    return path;
}

std::string makeActionsPdf(const std::string &path)
{
    // Annotation rectangles are in PDF space (origin bottom left).
    auto pdfRect = [](const CGRect &r) {
        // PDF wants two corners, not a corner and a size. On a page 400 high, x 20, y 60, width
        // 100, height 20 becomes [20 320 120 340].
        char buf[96];
        snprintf(buf, sizeof buf, "[%g %g %g %g]", r.origin.x, kPageHeight - r.origin.y - r.size.height,
                 r.origin.x + r.size.width, kPageHeight - r.origin.y);
        return std::string(buf);
    };
    // An object's number is its place in this list, and the references rely on it: /Kids names
    // object 3, /Annots objects 4 to 7. Inserting or moving an entry means renumbering them. The
    // last annotation is an ordinary web link beside the three other kinds of action.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
        "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + pdfRect(kLaunchLink) +
            " /A << /S /Launch /F (/bin/sh) >> >>",
        "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + pdfRect(kRemoteLink) +
            " /A << /S /GoToR /F (other.pdf) /D [1 /Fit] >> >>",
        "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + pdfRect(kScriptAction) +
            " /A << /S /JavaScript /JS (app.alert\\(1\\)) >> >>",
        "<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect " + pdfRect(kHttpsLink) +
            " /A << /S /URI /URI (https://example.com/a) >> >>",
    };
    return writeObjects(path, objects);
}

// The JPEG goes in unchanged, since DCTDecode is JPEG coding. width and height must be the
// picture's own, and its data must have three colour components of 8 bits to match the dictionary.
std::string makePicturePdf(const std::string &path, const std::string &jpeg, int width, int height)
{
    char page[64];
    // An image is drawn into a unit square, so the matrix scales it to the whole page; q and Q
    // keep the scaling from outliving it.
    snprintf(page, sizeof page, "q %g 0 0 %g 0 0 cm /Im0 Do Q", kPageWidth, kPageHeight);
    const std::string content = page;
    return writeObjects(
        path, {
                  "<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /XObject << /Im0 4 0 R >> >> "
                  "/Contents 5 0 R >>",
                  "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                      std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                      std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream",
                  "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
              });
}

std::string encryptedCopy(const std::string &src, const std::string &dst, const std::string &userPassword)
{
    // userPassword is the one that opens the copy; "owner" is the owner password and 256 the key
    // length in bits.
    auto r = runProgramCollecting({"qpdf", "--encrypt", userPassword, "owner", "256", "--", src, dst});
    // qpdf's status 3 means it succeeded with warnings.
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << "qpdf " << r.exitCode << ": " << r.err;
    return dst;
}

// The cross-reference table and trailer normally stand at the end of a PDF, so the half kept here
// has lost them as well as the later objects.
std::string truncatedCopy(const std::string &src, const std::string &dst)
{
    std::string bytes = readFile(src);
    writeFile(dst, bytes.substr(0, bytes.size() / 2));
    return dst;
}

// Pages count from 1. The answer 0 means either that all pages load or that the document did not
// open, so a caller who must tell these apart has to open it separately.
int firstBrokenPage(const std::string &path)
{
    auto doc = platform::pdf::PdfDocument::open(path, "", nullptr);
    if (!doc) return 0;
    for (int page = 1; page <= doc->pageCount(); ++page)
        if (!doc->pageLoads(page)) return page;
    return 0;
}

std::string scrambledCopy(const std::string &src, const std::string &dst, int page)
{
    std::string bytes = readFile(src);
    // cairo writes each page object as "<< /Type /Page" (the tree is
    // "/Type /Pages"); the page-th one is overwritten up to its "endobj".
    size_t at = 0;
    for (int seen = 0; seen < page; ++seen) {
        for (;;) {
            // The search restarts one byte after the last hit; from the hit itself it would find
            // the same object again.
            at = bytes.find("/Type /Page", at == 0 ? 0 : at + 1);
            if (at == std::string::npos) break;
            // "/Type /Page" is also the start of "/Type /Pages", so the twelfth character decides,
            // and tree nodes are passed over without being counted.
            if (bytes.compare(at, 12, "/Type /Pages") != 0) break;
        }
        if (at == std::string::npos) break;
    }
    EXPECT_NE(at, std::string::npos) << "no page object " << page << " in " << src;
    if (at != std::string::npos) {
        size_t start = bytes.rfind("obj", at);
        size_t end = bytes.find("endobj", at);
        // Starting after "obj" and stopping at "endobj" keeps the object's frame and the file's
        // length, so the other objects stay at their recorded offsets and just this page is
        // damaged. The filler runs through the seven characters from '#' to ')'.
        for (size_t i = start + 3; i < end; ++i) bytes[i] = char('#' + (i % 7));
    }
    writeFile(dst, bytes);
    return dst;
}

} // namespace testsupport::pdf

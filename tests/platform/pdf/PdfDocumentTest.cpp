/*
 * Checks the PDF reader against documents generated on the spot, covering opening, passwords,
 * rendering, text, links, outlines, damaged pages and memory use. The fixture writes a four-page
 * document into a temporary directory for each test that uses it, and tests derive truncated,
 * encrypted or scrambled copies from it. A test opens a path, asserts that it got a document, then
 * queries it by page numbers that start at 1. Refusals show as an empty result, with an Error
 * filled in where the call takes one. The last test also uses a process-wide allocation watcher,
 * armed just before rendering and disarmed just after.
 */
#include "platform/pdf/PdfDocument.h"

#include "platform/uikit/UIImage.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/SanitizerHooks.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/UserFileCases.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

using namespace platform;
using namespace platform::pdf;
namespace fx = testsupport::pdf;

namespace platform::pdf {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in LinkTarget's own
// namespace. It is what a failed comparison of two targets prints, with the kind as its number.
void PrintTo(const LinkTarget &t, std::ostream *os) { *os << int(t.kind) << " '" << t.uri << "' " << t.page; }
} // namespace platform::pdf

namespace {

// Link tests probe the centre, where small rounding of a rectangle's edges cannot change the
// answer. The https frame, 100 x 30 at (20, 60), gives (70, 75).
CGPoint middle(const CGRect &r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

class PdfDocumentTest : public ::testing::Test {
protected:
    // Has to be declared before plain: members are initialised in declaration order, and plain's
    // initialiser writes into this directory.
    testsupport::TempDir dir;
    std::string plain = fx::makePdf(dir.file("doc.pdf"), {.pages = 4});
};

TEST_F(PdfDocumentTest, OpensNamesThatNeedEscapingAndRelativePaths)
{
    // A relative path and "#", "%" and spaces in the name all open.
    for (std::string name : {"a b.pdf", "100%.pdf", "#1.pdf", "ü ñ.pdf"}) {
        std::string path = fx::makePdf(dir.file(name), {.pages = 2});
        Error error;
        // In a URI "#" starts a fragment and "%" an escape, so a path turned into one without
        // escaping would name a different file.
        auto doc = PdfDocument::open(path, "", &error);
        ASSERT_TRUE(doc) << name << ": " << error;
        EXPECT_EQ(doc->pageCount(), 2) << name;
    }
    // The working directory belongs to the whole process, so it is saved first. With a null buffer
    // getcwd allocates the string, which is why it is freed below.
    char *old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    auto doc = PdfDocument::open("doc.pdf", "", nullptr);
    // Goes back before doc is asserted: a failing ASSERT returns from the test at once and would
    // leave later tests running in this directory.
    EXPECT_EQ(chdir(old), 0);
    free(old);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 4);
}

TEST_F(PdfDocumentTest, DamagedMissingAndNonPdfFilesAreClearErrors)
{
    // The last entry is the directory itself, a path that exists but is no regular file. All five
    // have to give the same domain and code, so callers need no separate case for a missing file.
    std::vector<std::string> bad = {
        fx::truncatedCopy(plain, dir.file("cut.pdf")),
        dir.write("junk.pdf", std::string(5000, 'x')),
        dir.write("empty.pdf", ""),
        dir.file("missing.pdf"),
        dir.path(),
    };
    for (const auto &path : bad) {
        // A new Error for each path, so that a code left by the previous round cannot satisfy the
        // checks.
        Error error;
        EXPECT_FALSE(PdfDocument::open(path, "", &error)) << path;
        EXPECT_EQ(error.domain, kErrorDomain) << path;
        EXPECT_EQ(error.code, kDamaged) << path;
        EXPECT_FALSE(error.localizedDescription.empty());
        // Tests whether the optional holds a value, not whether the answer is "no": for a file
        // that cannot be read the lock state is unknown.
        EXPECT_FALSE(PdfDocument::needsPassword(path)) << path;
    }
}

// Both readers of a PDF file read the file they opened and checked, as
// every reader of a user's file does: a pipe or a link to a device under a
// PDF's name is refused at once (the call returns), and a locked document
// of more pages put in the name's place after the open is not the one read.
TEST_F(PdfDocumentTest, EachReaderReadsTheFileItOpenedAndRefusesPipesAndDevicesAtOnce)
{
    // Each reader's answer is boiled down to one string, so that both go through the same cases.
    // Opening gives the page count or the error's domain and code; the password question gives
    // "locked", "open" or "unknown".
    const struct {
        const char *name;
        std::function<std::string(const std::string &)> read;
        std::string opened, refused;
    } readers[] = {
        {"document",
         [](const std::string &path) {
             Error error;
             auto doc = PdfDocument::open(path, "", &error);
             return doc ? "pages " + std::to_string(doc->pageCount())
                        : error.domain + " " + std::to_string(error.code);
         },
         "pages 1", std::string(kErrorDomain) + " " + std::to_string(kDamaged)},
        {"password question",
         [](const std::string &path) {
             auto locked = PdfDocument::needsPassword(path);
             return !locked ? std::string("unknown") : *locked ? "locked" : "open";
         },
         "open", "unknown"},
    };
    for (const auto &reader : readers) {
        const struct {
            const char *what;
            std::function<std::string()> make; // the path the reader is given
            bool swap;                          // a locked document replaces it once it is opened
            bool opens;
        } cases[] = {
            {"a document", [&] { return fx::makePdf(dir.file("one.pdf"), {.pages = 1}); }, false, true},
            {"a named pipe", [&] { testsupport::makeNamedPipe(dir.file("pipe.pdf")); return dir.file("pipe.pdf"); }, false, false},
            {"a link to a device", [&] { testsupport::makeLinkToDevice(dir.file("zero.pdf")); return dir.file("zero.pdf"); }, false, false},
            {"a document replaced after the open", [&] { return fx::makePdf(dir.file("swapped.pdf"), {.pages = 1}); }, true, true},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(reader.name) + ": " + c.what);
            // The file is made here rather than in the table, because the path is unlinked at the
            // end of each round and the next reader needs it again.
            const std::string path = c.make();
            // The replacement differs from the original in both ways that show: it has four pages
            // and needs a password. Reading it by mistake would give a kLocked error instead of
            // "pages 1", or "locked" instead of "open".
            const std::string replacement = fx::encryptedCopy(plain, dir.file("locked.pdf"), "pw");
            // Engaged only for the swap case, and before the read, since the exchange has to
            // happen while the reader is at work.
            std::optional<testsupport::SwapAfterOpen> swap;
            if (c.swap) swap.emplace(path, replacement);
            EXPECT_EQ(reader.read(path), c.opens ? reader.opened : reader.refused);
            // Without this check the case would also pass when no swap took place, and would then
            // prove nothing.
            if (swap) EXPECT_TRUE(swap->swapped());
            swap.reset();
            ::unlink(path.c_str());
        }
    }
}

TEST_F(PdfDocumentTest, UnlockingRule)
{
    std::string locked = fx::encryptedCopy(plain, dir.file("locked.pdf"), "pw");
    // Encrypted, but with an empty user password: it opens without asking, and a password given
    // anyway does no harm.
    std::string openLocked = fx::encryptedCopy(plain, dir.file("open.pdf"), "");
    struct Case {
        std::string path, password;
        bool opens;
    } cases[] = {
        {locked, "", false}, {locked, "nope-9", false}, {locked, "pw", true},
        {locked, "owner", true}, // the owner password unlocks as well
        {openLocked, "", true},  {openLocked, "anything", true}, {plain, "ignored", true},
    };
    for (const auto &c : cases) {
        Error error;
        auto doc = PdfDocument::open(c.path, c.password, &error);
        EXPECT_EQ(bool(doc), c.opens) << c.path << " with '" << c.password << "'";
        if (!c.opens) {
            // A missing password and a wrong one give the same code, so the caller cannot tell
            // them apart by it.
            EXPECT_EQ(error.code, kLocked);
            // The message never carries the password.
            if (!c.password.empty()) {
                EXPECT_EQ(error.localizedDescription.find(c.password), std::string::npos);
            }
        } else {
            EXPECT_EQ(doc->pageCount(), 4);
        }
    }
    // Compared as optionals, because a plain truth test would only ask whether the lock state is
    // known and would pass for "no" as well.
    EXPECT_EQ(PdfDocument::needsPassword(locked), std::optional<bool>(true));
    EXPECT_EQ(PdfDocument::needsPassword(openLocked), std::optional<bool>(false));
    EXPECT_EQ(PdfDocument::needsPassword(plain), std::optional<bool>(false));
}

TEST(PdfPassword, CutAt125BytesNeverSplitsACharacter)
{
    std::string ascii(200, 'a');
    EXPECT_EQ(truncatePasswordUtf8(ascii).size(), 125u);
    EXPECT_EQ(truncatePasswordUtf8("short"), "short");
    // 124 ASCII bytes then a two-byte "é": byte 125 would be its first half.
    std::string two = std::string(124, 'a') + "é" + "z";
    EXPECT_EQ(truncatePasswordUtf8(two), std::string(124, 'a'));
    // 123 bytes then a four-byte character straddling the limit.
    std::string four = std::string(123, 'a') + "😀";
    // The emoji takes bytes 124 to 127, so the cut drops it whole and stays two bytes under the
    // limit.
    EXPECT_EQ(truncatePasswordUtf8(four), std::string(123, 'a'));
    // A character that ends exactly at byte 125 is kept.
    std::string exact = std::string(123, 'a') + "é" + "b";
    EXPECT_EQ(truncatePasswordUtf8(exact), std::string(123, 'a') + "é");
}

TEST_F(PdfDocumentTest, LongUtf8PasswordUnlocksByItsFirst125Bytes)
{
    // qpdf stores the password as given; the reader hands on the first 125
    // bytes cut on a character boundary, so a document locked with that cut
    // opens with the long form.
    std::string longPassword;
    while (longPassword.size() < 150) longPassword += "ü";
    std::string cut = truncatePasswordUtf8(longPassword);
    // 125 is odd, so the limit falls inside the 63rd "ü"; the 62 characters before it make 124
    // bytes.
    ASSERT_EQ(cut.size(), 124u);
    std::string locked = fx::encryptedCopy(plain, dir.file("long.pdf"), cut);
    EXPECT_TRUE(PdfDocument::open(locked, longPassword, nullptr));
    EXPECT_TRUE(PdfDocument::open(locked, cut, nullptr));
    // One character less, 61 of them, must fail. This shows that the whole cut counts and that not
    // just any prefix unlocks.
    EXPECT_FALSE(PdfDocument::open(locked, cut.substr(0, 122), nullptr));
}

TEST_F(PdfDocumentTest, RendersOnWhiteAtTheAskedScale)
{
    auto doc = PdfDocument::open(plain, "", nullptr);
    ASSERT_TRUE(doc);
    Error error;
    // The scale is pixels per point. A point is 1/72 inch, so 150 / 72 gives 150 dpi.
    auto png = doc->renderPNG(1, 150.0 / 72.0, &error);
    ASSERT_TRUE(png) << error;
    auto image = UIImage::imageWithData(std::vector<uint8_t>(png->begin(), png->end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 625);  // 300 pt at 150 dpi
    EXPECT_EQ(image->pixelHeight(), 834); // 400 pt, rounded up
    // Three pixels in from the right edge, halfway down, the page is blank. Opaque white there
    // shows that the background was painted and not left transparent.
    EXPECT_EQ(image->pixelAt(image->pixelWidth() - 3, image->pixelHeight() / 2), (std::vector<int>{255, 255, 255, 255}));
    // The link frames are stroked in black: a pixel on the https frame's top edge is dark.
    int x = int(middle(fx::kHttpsLink).x * 150 / 72), y = int(fx::kHttpsLink.origin.y * 150 / 72);
    bool dark = false;
    // Antialiasing and rounding can move the stroke by a row or so, hence the search through five
    // rows, 123 to 127.
    for (int dy = -2; dy <= 2; ++dy) dark = dark || image->pixelAt(x, y + dy)[0] < 128;
    EXPECT_TRUE(dark);

    auto fit = doc->renderPNGFitting(2, CGSize{144, 144}, &error);
    ASSERT_TRUE(fit) << error;
    auto thumb = UIImage::imageWithData(std::vector<uint8_t>(fit->begin(), fit->end()));
    ASSERT_TRUE(thumb);
    EXPECT_LE(thumb->pixelWidth(), 144);
    // The 300 x 400 page is limited by its height: 144 / 400 = 0.36 makes it 108 pixels wide. The
    // height must therefore be met exactly, while the width only has to stay within the box.
    EXPECT_EQ(thumb->pixelHeight(), 144);

    // Just below the first page, just past the fourth, and negative. Each query has to check the
    // range for itself.
    for (int page : {0, 5, -1}) {
        EXPECT_FALSE(doc->renderPNG(page, 1, &error)) << page;
        EXPECT_EQ(error.code, kPageOutOfRange);
        EXPECT_FALSE(doc->pageLoads(page));
        EXPECT_TRUE(doc->pageText(page).empty());
        EXPECT_TRUE(doc->links(page).empty());
    }
    // At this scale the page would be 300000 x 400000 pixels, or 120 thousand million.
    EXPECT_FALSE(doc->renderPNG(1, 1000, &error)) << "a bitmap past the pixel limit is refused";
}

TEST_F(PdfDocumentTest, PageText)
{
    auto doc = PdfDocument::open(plain, "", nullptr);
    ASSERT_TRUE(doc);
    // A page from the middle, so that an index off by one in either direction would return another
    // page's text.
    EXPECT_NE(doc->pageText(3).find("Page 3"), std::string::npos) << doc->pageText(3);
    EXPECT_NE(doc->pageText(3).find("Body of page 3"), std::string::npos);
}

TEST_F(PdfDocumentTest, LinksAtTheirRectanglesWithTheirTargets)
{
    auto doc = PdfDocument::open(plain, "", nullptr);
    ASSERT_TRUE(doc);
    using K = LinkTarget::Kind;
    // A target uses either its address or its page: page stays 0 for a Uri, and uri stays empty
    // for a Page.
    struct Case {
        CGRect rect;
        LinkTarget target;
    } cases[] = {
        {fx::kHttpsLink, {K::Uri, "https://example.com/a", 0}},
        // poppler itself gives a scheme-less "www." address its "http://".
        {fx::kWwwLink, {K::Uri, "http://www.example.org/b", 0}},
        {fx::kScriptLink, {K::Uri, "javascript:alert(1)", 0}},
        {fx::kFileLink, {K::Uri, "file:///etc/passwd", 0}},
        {fx::kNamedLink, {K::Page, "", 3}},
        {fx::kHttpLink, {K::Uri, "http://example.com/plain", 0}},
    };
    auto links = doc->links(1);
    ASSERT_EQ(links.size(), std::size(cases));
    for (const auto &c : cases) {
        // The lookup by point and the list are two ways to the same links, so each target is
        // checked through both.
        auto hit = doc->linkAt(1, middle(c.rect));
        ASSERT_TRUE(hit) << c.target.uri << c.target.page;
        EXPECT_EQ(*hit, c.target);
        bool listed = false;
        // The rectangles have been written to a file and read back as numbers, so they are matched
        // to within half a point, not exactly.
        for (const auto &l : links)
            if (std::abs(l.rect.origin.x - c.rect.origin.x) < 0.5 && std::abs(l.rect.origin.y - c.rect.origin.y) < 0.5 &&
                std::abs(l.rect.size.width - c.rect.size.width) < 0.5 &&
                std::abs(l.rect.size.height - c.rect.size.height) < 0.5 && l.target == c.target)
                listed = true;
        EXPECT_TRUE(listed) << "no link at the rectangle of " << c.target.uri << c.target.page;
    }
    EXPECT_FALSE(doc->linkAt(1, CGPoint{5, 5}));
    // The same point that hits on page 1 finds nothing on page 2, so the lookup depends on the
    // page it is given.
    EXPECT_FALSE(doc->linkAt(2, middle(fx::kHttpsLink)));
}

TEST_F(PdfDocumentTest, LaunchRemoteAndScriptActionsLeadNowhere)
{
    auto doc = PdfDocument::open(fx::makeActionsPdf(dir.file("actions.pdf")), "", nullptr);
    ASSERT_TRUE(doc);
    // The three actions below and the https control: unsupported actions stay in the list and are
    // not dropped.
    EXPECT_EQ(doc->links(1).size(), 4u);
    for (const CGRect &r : {fx::kLaunchLink, fx::kRemoteLink, fx::kScriptAction}) {
        auto hit = doc->linkAt(1, middle(r));
        // There is a link at this point, but its kind is None. A caller has to check the kind as
        // well as whether something was hit.
        ASSERT_TRUE(hit) << r.origin.x << "," << r.origin.y;
        EXPECT_EQ(hit->kind, LinkTarget::Kind::None);
    }
    // An ordinary link in the same file still works, so None is not simply what every link here
    // gives.
    auto control = doc->linkAt(1, middle(fx::kHttpsLink));
    ASSERT_TRUE(control);
    EXPECT_EQ(control->uri, "https://example.com/a");
}

TEST_F(PdfDocumentTest, OutlineThreeLevelsFlattenedDepthFirst)
{
    auto doc = PdfDocument::open(plain, "", nullptr);
    ASSERT_TRUE(doc);
    auto tree = doc->outline();
    ASSERT_EQ(tree.size(), 3u);
    ASSERT_EQ(tree[0].children.size(), 1u);
    ASSERT_EQ(tree[0].children[0].children.size(), 1u);
    // Flattening puts a parent before its children and records its depth, from 0 at the top, so
    // the tree's shape can still be read from the rows.
    auto flat = flattenOutline(tree);
    struct Row {
        const char *title;
        int level, page;
    } expected[] = {{"Chapter 1", 0, 1}, {"Section 1.1", 1, 2}, {"Detail 1.1.1", 2, 3}, {"Web site", 0, 0}, {"Chapter 2", 0, 4}};
    ASSERT_EQ(flat.size(), std::size(expected));
    for (size_t i = 0; i < flat.size(); ++i) {
        EXPECT_EQ(flat[i].title, expected[i].title);
        EXPECT_EQ(flat[i].level, expected[i].level) << flat[i].title;
        // An entry that leads to no page, such as "Web site", counts as page 0 in the table.
        EXPECT_EQ(flat[i].target.kind == LinkTarget::Kind::Page ? flat[i].target.page : 0, expected[i].page)
            << flat[i].title;
    }
    auto none = PdfDocument::open(fx::makePdf(dir.file("flat.pdf"), {.pages = 3, .outline = false}), "", nullptr);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->outline().empty());
}

TEST_F(PdfDocumentTest, OutlineNestedWithoutEndIsReadToADepthOf64)
{
    std::string path = dir.file("deep.pdf");
    cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), 100, 100);
    cairo_t *cr = cairo_create(surface);
    // Names a destination on the only page, for every outline entry below to point to.
    cairo_tag_begin(cr, CAIRO_TAG_DEST, "name='p1'");
    cairo_tag_end(cr, CAIRO_TAG_DEST);
    cairo_show_page(cr);
    int parent = CAIRO_PDF_OUTLINE_ROOT;
    // Each entry becomes the parent of the next, giving a chain of 200 levels with one entry on
    // each.
    for (int level = 0; level < 200; ++level)
        parent = cairo_pdf_surface_add_outline(surface, parent, ("level " + std::to_string(level)).c_str(), "dest='p1'",
                                               CAIRO_PDF_OUTLINE_FLAG_OPEN);
    // The context holds a reference to the surface, so both have to be released before the PDF is
    // finished and can be opened.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    auto doc = PdfDocument::open(path, "", nullptr);
    ASSERT_TRUE(doc);
    auto flat = flattenOutline(doc->outline());
    // Levels 0 to 64 with one entry each make 65 rows; the deeper ones are left out and the
    // document still opens.
    ASSERT_EQ(flat.size(), 65u);
    EXPECT_EQ(flat.back().level, 64);
    EXPECT_EQ(flat.back().title, "level 64");
}

TEST_F(PdfDocumentTest, ScrambledPageDoesNotLoadWhileTheOthersDo)
{
    std::string scrambled = fx::scrambledCopy(plain, dir.file("scrambled.pdf"), 2);
    Error error;
    auto doc = PdfDocument::open(scrambled, "", &error);
    ASSERT_TRUE(doc) << error;
    ASSERT_GE(doc->pageCount(), 2);
    // Which page fails is left open. What counts is that pageLoads agrees with rendering on every
    // page, and that both outcomes occur.
    int loading = 0, failing = 0;
    for (int p = 1; p <= doc->pageCount(); ++p) {
        if (doc->pageLoads(p)) {
            ++loading;
            EXPECT_TRUE(doc->renderPNG(p, 0.5, nullptr)) << p;
        } else {
            ++failing;
            EXPECT_FALSE(doc->renderPNG(p, 0.5, &error)) << p;
            // The document opened without error, so damage limited to one page is reported only
            // when that page is rendered.
            EXPECT_EQ(error.code, kDamaged);
            EXPECT_TRUE(doc->pageText(p).empty());
        }
    }
    EXPECT_GE(loading, 1);
    EXPECT_GE(failing, 1);
}

// The largest single allocation any thread makes while armed, seen through
// the sanitizer's allocator hooks.
class LargestAllocation {
public:
    static LargestAllocation &shared()
    {
        static LargestAllocation *watch = [] {
            // Allocated before the hooks go in: an allocation made in this initialiser after that
            // would call shared() again while its static is still being set up. The object is
            // never deleted, so hooks that run late in the process still find it.
            auto *made = new LargestAllocation;
#if MORDAX_SANITIZER_HOOKS
            __sanitizer_install_malloc_and_free_hooks([](const volatile void *, std::size_t size) { shared().saw(size); },
                                                      [](const volatile void *) {});
#endif
            return made;
        }();
        return *watch;
    }
    void arm()
    {
        // Cleared before arming. The other way round, a size recorded between the two stores would
        // be wiped out.
        largest_ = 0;
        armed_ = true;
    }
    std::size_t disarm()
    {
        armed_ = false;
        return largest_;
    }

private:
    // Runs inside the allocator, on whichever thread is allocating, so it must not allocate
    // anything itself and works on atomics alone.
    void saw(std::size_t size)
    {
        if (!armed_) return;
        std::size_t seen = largest_.load();
        // A failed exchange reloads seen. With seen at 100 and size at 300, if another thread
        // stores 500 first, the exchange fails, seen becomes 500 and the loop ends with the larger
        // value kept.
        while (size > seen && !largest_.compare_exchange_weak(seen, size)) {
        }
    }
    std::atomic<bool> armed_{false};
    std::atomic<std::size_t> largest_{0};
};

// A page image costs memory in proportion to its own size, whatever the
// size of the pictures on the page: a baseline JPEG is scaled down row by
// row as it is read, and a progressive one whose decoder would hold more
// than the largest picture the image viewer shows needs is left out of the
// page image. Either whole would take hundreds of megabytes.
TEST_F(PdfDocumentTest, APageImageNeverHoldsAPictureOfItsPageWhole)
{
#if MORDAX_SANITIZER_HOOKS
    const std::string baseline = dir.file("baseline.jpg"), small = dir.file("small.v"),
                      progressive = dir.file("progressive.jpg");
    // A black 4000 x 4000 baseline JPEG: 64 MB as a bitmap of its own.
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "black", baseline + "[Q=50]", "4000", "4000", "--bands", "3"})
                  .exitCode,
              0);
    // A progressive JPEG without chroma subsampling whose frame header says
    // 14000 x 14000: its decoder would hold 14000 x 14000 x 3 coefficients
    // of 2 bytes, 1.2 GB, before reading a scan.
    ASSERT_EQ(testsupport::runProgramCollecting({"vips", "black", small, "64", "64", "--bands", "3"}).exitCode, 0);
    // The file is written at 64 x 64 and only its header is changed below, so no picture of the
    // full size ever has to be encoded.
    ASSERT_EQ(testsupport::runProgramCollecting(
                  {"vips", "copy", small, progressive + "[Q=95,interlace,subsample-mode=off]"})
                  .exitCode,
              0);
    std::string huge = testsupport::readFile(progressive);
    // FF C2 marks a progressive frame. After it come a two-byte length, one byte of precision, two
    // of height, two of width and the component count, hence the offsets 5, 7 and 9.
    const size_t frame = huge.find("\xff\xc2");
    ASSERT_NE(frame, std::string::npos) << "a progressive frame header";
    ASSERT_EQ(huge[frame + 9], 3) << "three components";
    for (size_t at : {frame + 5, frame + 7}) {
        // JPEG stores sizes high byte first: 14000 is 0x36B0, so 0x36 is written and then 0xB0.
        huge[at] = char(14000 >> 8);
        huge[at + 1] = char(14000 & 0xff);
    }
    const struct {
        const char *name;
        std::string pdf;
        bool pictureShows;
    } cases[] = {
        {"baseline 4000 x 4000", fx::makePicturePdf(dir.file("a.pdf"), testsupport::readFile(baseline), 4000, 4000),
         true},
        {"progressive 14000 x 14000", fx::makePicturePdf(dir.file("b.pdf"), huge, 14000, 14000), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = PdfDocument::open(c.pdf, "", nullptr);
        ASSERT_TRUE(doc);
        Error error;
        // Armed around the render alone, so that neither opening the file nor decoding the PNG
        // below counts. No assertion stands in between that could return with the watcher still
        // armed.
        LargestAllocation::shared().arm();
        auto png = doc->renderPNG(1, 1, &error);
        const std::size_t largest = LargestAllocation::shared().disarm();
        ASSERT_TRUE(png) << error;
        // 16 MiB leaves ample room for the page's own bitmap, 300 x 400 x 4 = 480000 bytes, but
        // not for the 64 MB picture.
        EXPECT_LT(largest, std::size_t(16) << 20);
        auto image = UIImage::imageWithData(std::vector<uint8_t>(png->begin(), png->end()));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 300);
        // The centre of the page is black only if the picture was drawn, so the memory limit was
        // not met by leaving out the baseline one.
        if (c.pictureShows)
            EXPECT_EQ(image->pixelAt(150, 200), (std::vector<int>{0, 0, 0, 255}));
    }
#else
    GTEST_SKIP() << "watches allocations through the sanitizer's allocator hooks";
#endif
}

} // namespace

// pdf-tool's command line, output and exit statuses.
#include "platform/uikit/UIImage.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

namespace fx = testsupport::pdf;
using testsupport::runProgramCollecting;

namespace {

class PdfToolTest : public ::testing::Test {
protected:
    // Comes first because the three files below are written into it as the members are
    // initialised, and the two encrypted copies are made from plain.
    testsupport::TempDir dir;
    // The space and "#" in the name make every run on this file also a check that such paths
    // survive the command line.
    std::string plain = fx::makePdf(dir.file("doc #1.pdf"), {.pages = 4});
    std::string locked = fx::encryptedCopy(plain, dir.file("locked.pdf"), "pw");
    std::string emptyUser = fx::encryptedCopy(plain, dir.file("empty-user.pdf"), "");
};

TEST_F(PdfToolTest, InfoPrintsPagesLockAndFlattenedOutline)
{
    // Each row holds the depth, the page and the title, with "-" where the entry leads to no page.
    const std::string outline = "outline 0 1 Chapter 1\n"
                                "outline 1 2 Section 1.1\n"
                                "outline 2 3 Detail 1.1.1\n"
                                "outline 0 - Web site\n"
                                "outline 0 4 Chapter 2\n";
    auto r = runProgramCollecting({PDF_TOOL, "info", plain});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "pages 4\nlocked no\n" + outline);
    r = runProgramCollecting({PDF_TOOL, "info", locked, "--password", "pw"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // "locked yes" tells that the document needs a password, even when the right one was given and
    // the outline could be read.
    EXPECT_EQ(r.out, "pages 4\nlocked yes\n" + outline);
    r = runProgramCollecting({PDF_TOOL, "info", emptyUser});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The two lines take 8 + 10 = 18 characters; the 19th is the "o" of the first outline row.
    EXPECT_EQ(r.out.substr(0, 19), "pages 4\nlocked no\no");
}

TEST_F(PdfToolTest, LinksInPointsFromTheTopLeft)
{
    auto r = runProgramCollecting({PDF_TOOL, "links", plain, "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A line gives x, y, width and height, then the target. Each is searched for by itself, so
    // their order in the output does not matter.
    for (const char *line : {"20 60 100 30 uri https://example.com/a\n", "20 100 100 30 uri http://www.example.org/b\n",
                             "20 140 100 30 uri javascript:alert(1)\n", "20 180 100 30 uri file:///etc/passwd\n",
                             "20 220 100 30 page 3\n", "160 60 100 30 uri http://example.com/plain\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    r = runProgramCollecting({PDF_TOOL, "links", fx::makeActionsPdf(dir.file("actions.pdf")), "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("20 260 100 30 none\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("20 300 100 30 none\n"), std::string::npos) << r.out;
    r = runProgramCollecting({PDF_TOOL, "links", plain, "2"});
    EXPECT_EQ(r.exitCode, 0);
    // A page without links is a success with no output, not an error.
    EXPECT_EQ(r.out, "");
}

TEST_F(PdfToolTest, RenderWritesThePngAtTheDpi)
{
    std::string out = dir.file("page.png");
    // 72 dpi is one pixel per point, so the 300 x 400 point page gives an image of the same
    // numbers. The locked copy also takes the password through to rendering.
    auto r = runProgramCollecting({PDF_TOOL, "render", locked, "2", "72", out, "--password", "pw"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto image = UIImage::imageWithContentsOfFile(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 300);
    EXPECT_EQ(image->pixelHeight(), 400);
}

TEST_F(PdfToolTest, ExitStatuses)
{
    std::string png = dir.file("x.png");
    std::string cut = fx::truncatedCopy(plain, dir.file("cut.pdf"));
    std::string junk = dir.write("junk.pdf", "not a pdf at all");
    // Status 1 stands for a file that cannot be read, 2 for a missing or wrong password, 3 for a
    // page out of range and 64 for a malformed command line, such as --password without a value.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"info", cut}, 1},
        {{"info", junk}, 1},
        {{"info", dir.file("missing.pdf")}, 1},
        {{"info", locked}, 2},
        {{"info", locked, "--password", ""}, 2},
        {{"info", locked, "--password", "Zq7-secret"}, 2},
        {{"links", locked, "1"}, 2},
        {{"render", locked, "1", "72", png}, 2},
        {{"render", plain, "0", "72", png}, 3},
        {{"render", plain, "5", "72", png}, 3},
        {{"links", plain, "9"}, 3},
        {{"render", cut, "1", "72", png}, 1},
        {{"render", plain, "1", "72", png, "--password"}, 64},
        {{"links", plain}, 64},
        {{"frobnicate", plain}, 64},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {PDF_TOOL};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = runProgramCollecting(argv);
        std::string shown;
        for (const auto &a : c.args) shown += a + " ";
        EXPECT_EQ(r.exitCode, c.status) << shown << "\n" << r.err;
        // Statuses 1 to 3 have to come with a message on the error stream; for 64 this test does
        // not ask for one.
        if (c.status != 0 && c.status != 64) { EXPECT_FALSE(r.err.empty()) << shown; }
        // The password never appears in what the tool prints.
        EXPECT_EQ(r.out.find("Zq7-secret"), std::string::npos);
        EXPECT_EQ(r.err.find("Zq7-secret"), std::string::npos);
    }
    // Without a password info exits with 2, yet it still prints the lock state on standard output,
    // so a script can read it from there.
    EXPECT_NE(runProgramCollecting({PDF_TOOL, "info", locked}).out.find("locked yes"), std::string::npos);
}

} // namespace

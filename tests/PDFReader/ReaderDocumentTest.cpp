// The per-PDF state record: which files count as PDFs, where the state file
// lives, what a new record stores, reopening, a replaced PDF, and hostile or
// malformed state files.
#include "PDFReader/ReaderDocument.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Uuid.h"
#include "platform/pdf/ThumbCache.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/common/UserFileCases.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;
namespace fx = testsupport::pdf;

namespace {

// Members are built in the order they are declared, and each uses the one before: the container
// gives the Documents folder, and that folder holds the PDF. Reordering them would use a member
// before it exists. Every test gets its own container with a five-page Report.pdf and no state
// file yet.
class ReaderDocumentTest : public ::testing::Test {
protected:
    testsupport::ScopedContainer container;
    std::string docs = container.dir().mkdir("Documents");
    std::string pdf = fx::makePdf(docs + "/Report.pdf", {.pages = 5});

    // Reads the state file straight from disk, so a test sees what was written and not what a
    // record holds in memory. If the file is missing or its root is no dictionary, the failure is
    // recorded and an empty dictionary comes back, so the caller goes on without dereferencing
    // nothing.
    PlistDict storedDict(const std::string &path)
    {
        auto value = readPropertyList(ReaderDocument::archiveFilePath(path));
        EXPECT_TRUE(value && value->isDict());
        return value && value->isDict() ? *value->asDict() : PlistDict{};
    }
};

TEST(ReaderDocumentStatic, IsPDFLooksForTheMarkerBeforeAnyZeroByteInTheFirst1024Bytes)
{
    testsupport::TempDir dir;
    // The marker must lie wholly inside the first 1024 bytes. After 1020 filler bytes its four
    // characters fill bytes 1020 to 1023 and just fit; after 1021 the last one falls on byte 1024
    // and the file is refused. The zero byte is appended as a character, because a plain literal
    // turned into a string would end there.
    struct Case {
        std::string name, bytes;
        bool pdf;
    } cases[] = {
        {"plain.pdf", "%PDF-1.4\n...", true},
        {"late.pdf", "garbage first %PDF-1.7", true},
        {"at1020.pdf", std::string(1020, 'x') + "%PDF", true},
        {"at1021.pdf", std::string(1021, 'x') + "%PDF", false},
        {"after1024.pdf", std::string(1100, 'x') + "%PDF", false},
        {"afterzero.pdf", std::string("abc") + '\0' + "%PDF-1.4", false},
        {"leadingzero.pdf", std::string(1, '\0') + "%PDF", false},
        {"empty.pdf", "", false},
        {"text.pdf", "just text", false},
    };
    for (const auto &c : cases) EXPECT_EQ(ReaderDocument::isPDF(dir.write(c.name, c.bytes)), c.pdf) << c.name;
    EXPECT_FALSE(ReaderDocument::isPDF(dir.file("missing.pdf")));
    EXPECT_FALSE(ReaderDocument::isPDF(dir.path()));
    // A pipe or a device under a PDF's name is no PDF, at once.
    testsupport::makeNamedPipe(dir.file("pipe.pdf"));
    // Opening a pipe that has no writer normally blocks, and a device may have no end to read to.
    // A regression here can therefore show up as a test that hangs, not only as a failed check.
    testsupport::makeLinkToDevice(dir.file("zero.pdf"));
    for (const char *name : {"pipe.pdf", "zero.pdf"}) {
        EXPECT_FALSE(ReaderDocument::isPDF(dir.file(name))) << name;
        Error error;
        EXPECT_FALSE(ReaderDocument::initWithFilePathPassword(dir.file(name), std::nullopt, &error)) << name;
        EXPECT_EQ(error.domain, pdf::kErrorDomain) << name;
    }
}

TEST(ReaderDocumentStatic, StateFileIsHiddenBesideThePdf)
{
    // Only the last extension is dropped, whatever its case, so a.b.PDF keeps "a.b". A name
    // without an extension is used whole. The folder stays the same and the name gets a leading
    // dot.
    struct Case {
        const char *pdf, *state;
    } cases[] = {
        {"/Docs/Report.pdf", "/Docs/.Report.plist"},
        {"/Docs/Report", "/Docs/.Report.plist"},
        {"/Docs/a.b.PDF", "/Docs/.a.b.plist"},
        {"/Docs/with space #1.pdf", "/Docs/.with space #1.plist"},
    };
    for (const auto &c : cases) EXPECT_EQ(ReaderDocument::archiveFilePath(c.pdf), c.state) << c.pdf;
    EXPECT_TRUE(isUUIDString(ReaderDocument::GUID()));
    EXPECT_NE(ReaderDocument::GUID(), ReaderDocument::GUID());
}

TEST_F(ReaderDocumentTest, NewRecordIsWrittenAtOnceWithItsKeysAndTypes)
{
    auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 5);
    EXPECT_EQ(doc->pageNumber(), 1);
    EXPECT_TRUE(doc->bookmarks().empty());
    // Dates count seconds from the start of 2001 in UTC, so 0 means never opened. It appears in
    // the XML below as 2001-01-01T00:00:00Z.
    EXPECT_EQ(doc->lastOpen(), 0);
    EXPECT_EQ(doc->fileSize(), *fs::fileSize(pdf));
    EXPECT_TRUE(isUUIDString(doc->guid()));
    std::string state = docs + "/.Report.plist";
    ASSERT_TRUE(fs::isRegularFile(state));
    // These eight bytes open every binary property list of version 00; an XML list would start
    // with text markup.
    EXPECT_EQ(testsupport::readFile(state).substr(0, 8), "bplist00");

    auto xml = testsupport::runProgramCollecting({"plistutil", "-i", state, "-f", "xml"});
    // A plistutil that does not know the -f option fails on the first call. Without the option it
    // turns binary input into XML by itself, so the second call gives the same kind of output.
    if (xml.exitCode != 0) xml = testsupport::runProgramCollecting({"plistutil", "-i", state});
    ASSERT_EQ(xml.exitCode, 0) << xml.err;
    // Each expected text joins a key to its typed value, including the line break and tab that
    // plistutil puts between them, so a right value stored under a wrong type fails too. The
    // literals are wrapped in std::string because a braced list in a range-for needs elements of
    // one type.
    for (std::string expected : {"<key>FileGUID</key>\n\t<string>" + doc->guid() + "</string>",
                                 std::string("<key>FileDate</key>\n\t<date>"), std::string("<key>PageCount</key>\n\t<integer>5</integer>"),
                                 std::string("<key>PageNumber</key>\n\t<integer>1</integer>"),
                                 std::string("<key>Bookmarks</key>\n\t<array/>"),
                                 "<key>FileSize</key>\n\t<integer>" + std::to_string(doc->fileSize()) + "</integer>",
                                 std::string("<key>LastOpen</key>\n\t<date>2001-01-01T00:00:00Z</date>")})
        EXPECT_NE(xml.out.find(expected), std::string::npos) << expected << "\nin\n" << xml.out;
}

TEST_F(ReaderDocumentTest, ReopenRestoresPageAndBookmarksButNeverThePassword)
{
    const std::string password = "Pw-7c1e-secret";
    std::string locked = fx::encryptedCopy(pdf, docs + "/Locked.pdf", password);
    std::string guid;
    {
        // With no state file to fall back on, the PDF itself has to open, and without its password
        // it does not.
        EXPECT_FALSE(ReaderDocument::documentWithFilePathWithPassword(locked, std::nullopt));
        EXPECT_FALSE(fs::existsAtPath(docs + "/.Locked.plist")) << "nothing is written for a locked file";
        auto doc = ReaderDocument::documentWithFilePathWithPassword(locked, password);
        ASSERT_TRUE(doc);
        guid = doc->guid();
        // The setters and the bookmark set change the record in memory; saveReaderDocument puts
        // the changes on disk, where the reopening below finds them.
        doc->setPageNumber(4);
        doc->bookmarks().insert({2, 5});
        doc->setLastOpen(dateNow());
        ASSERT_TRUE(doc->saveReaderDocument());
    }
    // A binary property list keeps ASCII strings as plain bytes, so a stored password would show
    // up in this raw search. The second search, for the first part only, also catches a shortened
    // copy.
    std::string bytes = testsupport::readFile(docs + "/.Locked.plist");
    EXPECT_EQ(bytes.find(password), std::string::npos);
    EXPECT_EQ(bytes.find("Pw-7c1e"), std::string::npos);

    // The same call failed above when there was no state file. Now it succeeds without the
    // password, because the record comes from the stored state.
    auto again = ReaderDocument::documentWithFilePathWithPassword(locked, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->guid(), guid);
    EXPECT_EQ(again->pageNumber(), 4);
    EXPECT_EQ(again->bookmarks(), (std::set<int>{2, 5}));
    EXPECT_GT(again->lastOpen(), 0);
    EXPECT_EQ(again->password(), "") << "the password must be given again";
    EXPECT_EQ(again->fileURL(), locked);
    auto withPassword = ReaderDocument::unarchiveFromFilePathPassword(locked, password);
    ASSERT_TRUE(withPassword);
    EXPECT_EQ(withPassword->password(), password);
}

TEST_F(ReaderDocumentTest, ReplacedPdfKeepsBookmarksAndPageAndRefreshesCountDateAndSize)
{
    {
        // The first record lives only in this block, so the one opened later has to take its
        // values from the state file.
        auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(doc);
        doc->setPageNumber(2);
        doc->bookmarks().insert({1, 2, 5});
        doc->saveReaderDocument();
    }
    fx::makePdf(pdf, {.pages = 3, .outline = false, .links = false});
    // The date is fixed after the PDF is rewritten, since writing sets a new one. The record's
    // date can then be compared with a known value.
    testsupport::setModificationTime(pdf, 1700000000);
    auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 5) << "the stored values stand until updateProperties";
    doc->updateProperties();
    EXPECT_EQ(doc->pageCount(), 3);
    EXPECT_EQ(doc->fileSize(), *fs::fileSize(pdf));
    EXPECT_DOUBLE_EQ(doc->fileDate(), dateFromUnixTime(1700000000));
    // Page 2 still exists among three pages, so it stays. A page past the end goes back to 1, as
    // the test with page 9999 shows.
    EXPECT_EQ(doc->pageNumber(), 2);
    EXPECT_EQ(doc->bookmarks(), (std::set<int>{1, 2, 5})) << "kept stored";
    EXPECT_EQ(doc->bookmarksInRange(), (std::set<int>{1, 2})) << "page 5 is no page now";
}

// The page thumbnails were drawn from the file the record last saw: when
// its date or size differ now, another file has the name, and they go.
TEST_F(ReaderDocumentTest, AReplacedPdfLosesThePageThumbnailsOfTheEarlierOne)
{
    // The first case proves that thumbnails survive when nothing changed. The last one moves the
    // date back, from 1700000000 to 1600000000, so any difference counts and not just a newer
    // file.
    struct Case {
        const char *name;
        std::function<void()> change;
        bool kept;
    } cases[] = {
        {"untouched", [] {}, true},
        {"another file", [&] { fx::makePdf(pdf, {.pages = 2, .outline = false, .links = false}); }, false},
        {"only the date", [&] { testsupport::setModificationTime(pdf, 1600000000); }, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change the PDF and its date, so both are set again before the new record takes
        // note of them.
        fx::makePdf(pdf, {.pages = 5});
        testsupport::setModificationTime(pdf, 1700000000);
        (void)fs::removeItem(ReaderDocument::archiveFilePath(pdf)); // a new record each time
        auto first = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(first);
        const std::string thumbs = platform::pdf::ThumbCache::folderForGUID(first->guid());
        ASSERT_FALSE(thumbs.empty());
        // The file calls return an error, which is empty on success, so ASSERT_FALSE here means
        // that the step worked.
        ASSERT_FALSE(fs::createDirectory(thumbs));
        ASSERT_FALSE(fs::writeFileAtomically(thumbs + "/1-50x50.png", "a page of the earlier file"));
        c.change();
        auto again = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(again);
        // The thumbnail is looked for after both the reopening and updateProperties, the order in
        // which a reader must call them for the stored date and size to be compared and then
        // refreshed.
        again->updateProperties();
        EXPECT_EQ(fs::existsAtPath(thumbs + "/1-50x50.png"), c.kept);
        EXPECT_EQ(again->guid(), first->guid()) << "the record itself stays";
    }
}

TEST_F(ReaderDocumentTest, ReplacedLockedPdfIsCountedWithTheRecordsPassword)
{
    std::string locked = fx::encryptedCopy(pdf, docs + "/Locked.pdf", "pw");
    // This first opening writes a state file with five pages. It stays in place while the PDF
    // under the same name is exchanged for one with three.
    ASSERT_TRUE(ReaderDocument::documentWithFilePathWithPassword(locked, std::string("pw")));
    std::string three = fx::makePdf(docs + "/three.pdf", {.pages = 3});
    ASSERT_FALSE(fs::removeItem(locked));
    fx::encryptedCopy(three, locked, "pw");
    auto doc = ReaderDocument::documentWithFilePathWithPassword(locked, std::string("pw"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pageCount(), 5);
    // The new file is encrypted too, so its pages can be counted only with the password that the
    // record was opened with.
    doc->updateProperties();
    EXPECT_EQ(doc->pageCount(), 3);
}

TEST_F(ReaderDocumentTest, HostileIdentifierAndPageAreReplaced)
{
    auto original = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
    ASSERT_TRUE(original);
    std::string state = ReaderDocument::archiveFilePath(pdf);
    // The identifier names the thumbnail folder, so it must never carry a path. The third value
    // starts with a well-formed UUID and goes on, the fourth has the right length but ends in a
    // slash, and the last has the right shape but letters that are no hex digits. A check of the
    // length or of the beginning alone would let one of them through.
    for (std::string guid : {"../../Documents", "", "12345678-1234-1234-1234-1234567890ab/../x",
                             "12345678-1234-1234-1234-1234567890a/", "GGGGGGGG-1234-1234-1234-1234567890ab"}) {
        PlistDict dict = storedDict(pdf);
        dict["FileGUID"] = guid;
        dict["PageNumber"] = 9999;
        ASSERT_FALSE(writePropertyList(state, PlistValue(dict), PlistFormat::Binary));
        auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(isUUIDString(doc->guid())) << guid;
        EXPECT_NE(doc->guid(), guid);
        // No save was called, so the opening itself must have written the new identifier.
        // Otherwise each opening would make another one and lose track of the thumbnails.
        EXPECT_EQ(*storedDict(pdf)["FileGUID"].asString(), doc->guid()) << "replaced on disk at once";
        // Opening leaves the page number as stored. updateProperties then checks it against the
        // five pages, and 9999 becomes 1, not the last page.
        EXPECT_EQ(doc->pageNumber(), 9999);
        doc->updateProperties();
        EXPECT_EQ(doc->pageNumber(), 1) << guid;
    }
}

TEST_F(ReaderDocumentTest, EveryKeyIsTypeCheckedAndAMalformedFileCountsAsMissing)
{
    auto original = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
    ASSERT_TRUE(original);
    original->setPageNumber(3);
    original->bookmarks().insert(4);
    original->saveReaderDocument();
    std::string state = ReaderDocument::archiveFilePath(pdf);
    // This copy is the starting point for each case, so only one key is wrong at a time. It also
    // undoes what the opening in an earlier case may have written, such as a new identifier.
    const PlistDict good = storedDict(pdf);
    // Each value is of a type the key does not take, even where it looks close: the text "5" is no
    // page count and 2.5 is no page number.
    struct Case {
        const char *key;
        PlistValue wrong;
    } cases[] = {
        {"FileGUID", PlistValue(42)},
        {"FileDate", PlistValue("yesterday")},
        {"PageCount", PlistValue("5")},
        {"PageNumber", PlistValue(2.5)},
        {"Bookmarks", PlistValue("1,2")},
        {"FileSize", PlistValue(PlistArray{})},
        {"LastOpen", PlistValue(7)},
    };
    for (const auto &c : cases) {
        PlistDict dict = good;
        dict[c.key] = c.wrong;
        ASSERT_FALSE(writePropertyList(state, PlistValue(dict), PlistFormat::Binary));
        auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(doc) << c.key;
        std::string key = c.key;
        // A wrong identifier is replaced by a new one. Any other wrong key leaves the identifier
        // alone, so one bad value does not cost the whole record.
        if (key == "FileGUID") EXPECT_NE(doc->guid(), original->guid());
        else EXPECT_EQ(doc->guid(), original->guid()) << key;
        // Stored dates keep microseconds.
        EXPECT_NEAR(doc->fileDate(), key == "FileDate" ? 0 : original->fileDate(), 1e-3) << key;
        // The key with the wrong type falls back to its default, which is 0 for count, size and
        // date, 1 for the page and an empty set for bookmarks. The other keys keep their stored
        // values.
        EXPECT_EQ(doc->pageCount(), key == "PageCount" ? 0 : 5) << key;
        EXPECT_EQ(doc->pageNumber(), key == "PageNumber" ? 1 : 3) << key;
        EXPECT_EQ(doc->bookmarks(), key == "Bookmarks" ? std::set<int>{} : std::set<int>{4}) << key;
        EXPECT_EQ(doc->fileSize(), key == "FileSize" ? 0 : original->fileSize()) << key;
    }
    // Bookmarks that are no pages at all are dropped; numbers past the end stay.
    PlistDict dict = good;
    // -3 and 0 lie before the first page and go. 77 stays although the PDF has five pages, since
    // the upper limit is applied by bookmarksInRange and not while reading. The text "2" beside
    // the number 2 leaves a single 2.
    dict["Bookmarks"] = PlistArray{PlistValue(-3), PlistValue(0), PlistValue("2"), PlistValue(2), PlistValue(77)};
    ASSERT_FALSE(writePropertyList(state, PlistValue(dict), PlistFormat::Binary));
    auto doc = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->bookmarks(), (std::set<int>{2, 77}));

    // The four contents are a binary header with no valid body, XML that breaks off, an empty
    // file, and a well-formed list whose root is an array instead of a dictionary. None can be
    // read as a record, so each leads to a new one with a new identifier.
    for (std::string junk : {std::string("bplist00 junk junk"), std::string("<plist><dict><key>"), std::string(),
                             std::string("<?xml version=\"1.0\"?><plist><array/></plist>")}) {
        ASSERT_FALSE(fs::writeFileAtomically(state, junk));
        auto fresh = ReaderDocument::documentWithFilePathWithPassword(pdf, std::nullopt);
        ASSERT_TRUE(fresh);
        EXPECT_NE(fresh->guid(), original->guid());
        EXPECT_TRUE(fresh->bookmarks().empty());
        EXPECT_EQ(fresh->pageNumber(), 1);
        EXPECT_TRUE(storedDict(pdf).count("FileGUID")) << "a new record replaces the malformed file";
    }
}

TEST_F(ReaderDocumentTest, FilesThatAreNoPdfOrDoNotOpenGiveNoRecordAndWriteNothing)
{
    // Code 1 stands for a file that is no readable PDF, be it plain text, cut short or missing.
    // Code 2 is for a PDF that is there but does not open with the given password.
    struct Case {
        std::string path;
        std::optional<std::string> password;
        int code;
    } cases[] = {
        {container.dir().write("Documents/notes.pdf", "plain text"), std::nullopt, 1},
        {fx::truncatedCopy(pdf, docs + "/cut.pdf"), std::nullopt, 1},
        {fx::encryptedCopy(pdf, docs + "/locked.pdf", "pw"), std::string("nope"), 2},
        {docs + "/missing.pdf", std::nullopt, 1},
    };
    for (const auto &c : cases) {
        Error error;
        EXPECT_FALSE(ReaderDocument::documentWithFilePathWithPassword(c.path, c.password, &error)) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path;
        EXPECT_FALSE(error.localizedDescription.empty());
        // A state file left behind here would let the next opening succeed from the record alone,
        // without the PDF ever having opened.
        EXPECT_FALSE(fs::existsAtPath(ReaderDocument::archiveFilePath(c.path))) << c.path;
    }
}

} // namespace

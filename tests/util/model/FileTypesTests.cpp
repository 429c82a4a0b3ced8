/*
 * Pins how a file extension decides the type, the icon, the supported flag and the MIME type, and
 * how a server's protocol decides its icon. A table of cases drives the main test, which asks
 * three separate functions about each extension. The smaller tests that follow cover exceptions
 * the table alone would not explain, such as "mkv" and "csv". All of it works on strings and
 * in-memory objects, so no container is set up.
 */
#include "util/CommonUtils.h"
#include "util/FileService.h"

#include <gtest/gtest.h>

namespace {

// Expected answers for one extension. The three are listed separately because none follows from
// another: "zip" has its own icon but no type and no support, "html" has no type yet is supported,
// and "rtf" is supported with neither a type nor an icon of its own.
struct TypeCase {
    const char *ext;
    int32_t fileType;
    const char *icon;
    bool supported;
};

// One row per rule of the classification: the order of the tests (PDF,
// image, movie, audio, text, office), the fixed text list, "mkv" and "csv".
const TypeCase kTypeCases[] = {
    {"pdf", KQFileTypePDF, "pdf.png", true},
    {"PDF", KQFileTypePDF, "pdf.png", true},
    {"jpg", KQFileTypeImage, "photos.png", true},
    {"PNG", KQFileTypeImage, "photos.png", true},
    {"mov", KQFileTypeMovie, "video.png", true},
    {"mp4", KQFileTypeMovie, "video.png", true},
    {"mkv", KQFileTypeUnknown, "unknown.png", false},
    {"MKV", KQFileTypeUnknown, "unknown.png", false},
    {"MkV", KQFileTypeUnknown, "unknown.png", false},
    {"mp3", KQFileTypeAudio, "music.png", true},
    {"m4a", KQFileTypeAudio, "music.png", true},
    {"txt", KQFileTypeText, "txt.png", true},
    {"json", KQFileTypeText, "txt.png", true},
    {"JSON", KQFileTypeText, "txt.png", true},
    {"css", KQFileTypeText, "txt.png", true},
    {"CSS", KQFileTypeText, "txt.png", true},
    {"dtd", KQFileTypeText, "txt.png", true},
    {"DTD", KQFileTypeText, "txt.png", true},
    {"asp", KQFileTypeText, "txt.png", true},
    {"aspx", KQFileTypeText, "txt.png", true},
    {"vbs", KQFileTypeText, "txt.png", true},
    {"xml", KQFileTypeText, "txt.png", true},
    {"cpp", KQFileTypeText, "txt.png", true},
    {"py", KQFileTypeText, "txt.png", true},
    {"doc", KQFileTypeOffice, "word.png", true},
    {"DOCX", KQFileTypeOffice, "word.png", true},
    {"xls", KQFileTypeOffice, "excel.png", true},
    {"csv", KQFileTypeOffice, "excel.png", true},
    {"pptx", KQFileTypeOffice, "ppt.png", true},
    {"ppsx", KQFileTypeOffice, "ppt.png", true},
    {"key", KQFileTypeOffice, "keynote.png", true},
    {"keynote", KQFileTypeOffice, "keynote.png", true},
    {"numbers", KQFileTypeOffice, "numbers.png", true},
    {"pages", KQFileTypeOffice, "pages.png", true},
    {"zip", KQFileTypeUnknown, "zip.png", false},
    {"html", KQFileTypeUnknown, "html.png", true},
    {"webarchive", KQFileTypeUnknown, "html.png", true},
    {"rtf", KQFileTypeUnknown, "unknown.png", true},
    {"xyz123", KQFileTypeUnknown, "unknown.png", false},
    {"", KQFileTypeUnknown, "unknown.png", false},
};

} // namespace

TEST(FileTypes, ExtensionsClassifyIntoTypesIconsAndSupport)
{
    for (const auto &c : kTypeCases) {
        // The quotes keep the empty extension visible in a failure message.
        SCOPED_TRACE(std::string("extension \"") + c.ext + "\"");
        EXPECT_EQ(FileService::getFileType(c.ext), c.fileType);
        EXPECT_EQ(CommonUtils::iconFileName(c.ext), c.icon);
        EXPECT_EQ(CommonUtils::isSupportedFile(c.ext), c.supported);
    }
}

TEST(FileTypes, MkvIsNeverAMovieThoughTheTableKnowsItAsOne)
{
    // The MIME table does have an entry for this extension, so the refusal below must come from
    // isMovie itself. A change that relies on the MIME type alone would turn "mkv" into a movie.
    EXPECT_TRUE(CommonUtils::mimeTypeForPath("clip.mkv").has_value());
    for (const char *ext : {"mkv", "MKV", "Mkv", "mKv"})
        EXPECT_FALSE(CommonUtils::isMovie(ext)) << ext;
    EXPECT_TRUE(CommonUtils::isMovie("avi"));
}

TEST(FileTypes, CsvIsTextForTheWebViewButNotPlainText)
{
    // "csv" counts as a spreadsheet, which is why the table above expects the office type for it.
    // Only the web view test groups it with text, so the two text predicates cannot replace each
    // other.
    EXPECT_FALSE(CommonUtils::isText("csv"));
    EXPECT_TRUE(CommonUtils::isExcel("csv"));
    EXPECT_TRUE(CommonUtils::isTextForWebView("csv"));
    EXPECT_TRUE(CommonUtils::isTextForWebView("html"));
    EXPECT_FALSE(CommonUtils::isTextForWebView("pdf"));
}

TEST(FileTypes, PhotoLibraryMoviesAreTheFixedFive)
{
    // The accepted set is mov, mp4, 3pg, mpv and m4v, in either letter case.
    for (const char *ext : {"mov", "MOV", "mp4", "3pg", "3PG", "mpv", "m4v", "M4V"})
        EXPECT_TRUE(CommonUtils::isIOSSupportedMovie(ext)) << ext;
    // This list is narrower than isMovie: "avi" passes there and is refused here.
    for (const char *ext : {"avi", "mkv", "3gp", "wmv", "", "mp3"})
        EXPECT_FALSE(CommonUtils::isIOSSupportedMovie(ext)) << ext;
}

TEST(FileTypes, NoExtensionMatchesNothing)
{
    // An empty extension is what a name such as "README" yields, so each predicate has to refuse
    // it instead of treating it as a match.
    EXPECT_FALSE(CommonUtils::isPDF(""));
    EXPECT_FALSE(CommonUtils::isImage(""));
    EXPECT_FALSE(CommonUtils::isText(""));
    EXPECT_FALSE(CommonUtils::isHTML(""));
    EXPECT_FALSE(CommonUtils::isWord(""));
    EXPECT_FALSE(CommonUtils::isZip(""));
}

TEST(FileTypes, MimeTypesOfPaths)
{
    // Only the extension of the last component matters, with or without folders in front, and its
    // case is ignored: "photo.JPG" gives "image/jpeg".
    const std::pair<const char *, const char *> cases[] = {
        {"/a/report.pdf", "application/pdf"},
        {"photo.JPG", "image/jpeg"},
        {"/x/y/song.mp3", "audio/mpeg"},
        {"notes.txt", "text/plain"},
        {"page.html", "text/html"},
        {"letter.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"archive.zip", "application/zip"},
    };
    for (const auto &[path, mime] : cases)
        EXPECT_EQ(CommonUtils::mimeTypeForPath(path), std::optional<std::string>(mime)) << path;
    // There is no catch-all type. A path without an extension and one with an unlisted extension
    // both give an empty optional, which callers must handle.
    EXPECT_EQ(CommonUtils::mimeTypeForPath("/a/no-extension"), std::nullopt);
    EXPECT_EQ(CommonUtils::mimeTypeForPath("/a/file.unknownext"), std::nullopt);
}

TEST(FileTypes, ServerIconsByKind)
{
    // A null server is allowed and gets the same icon as a new one whose protocol has not been
    // set.
    EXPECT_EQ(CommonUtils::iconImageFromServerInfo(nullptr), "local_iphone.png");
    auto server = ServerInfo::init();
    EXPECT_EQ(CommonUtils::iconImageFromServerInfo(server), "local_iphone.png");
    server->setProtocolType(ServerProtocolFTP);
    EXPECT_EQ(CommonUtils::iconImageFromServerInfo(server), "ftp.png");
    // SMB has no icon of its own here and gets the default. Reusing the object that just answered
    // "ftp.png" also shows that the icon follows the current protocol.
    server->setProtocolType(ServerProtocolSMB);
    EXPECT_EQ(CommonUtils::iconImageFromServerInfo(server), "local_iphone.png");
}

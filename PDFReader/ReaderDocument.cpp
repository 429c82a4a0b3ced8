#include "PDFReader/ReaderDocument.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Uuid.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/ThumbCache.h"

#include <climits>
#include <cstring>

using namespace platform;

namespace {

std::optional<int64_t> integerAt(const PlistDict &dict, const char *key)
{
    auto it = dict.find(key);
    if (it == dict.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInt();
}

std::optional<Date> dateAt(const PlistDict &dict, const char *key)
{
    auto it = dict.find(key);
    if (it == dict.end() || !it->second.isDate()) return std::nullopt;
    return it->second.asDate();
}

} // namespace

ReaderDocument::~ReaderDocument()
{
    // The password's bytes are wiped before the memory goes back.
    std::fill(password_.begin(), password_.end(), '\0');
}

std::string ReaderDocument::archiveFilePath(const std::string &path)
{
    std::string folder = path::stringByDeletingLastPathComponent(path);
    std::string name = path::stringByDeletingPathExtension(path::lastPathComponent(path));
    return path::stringByAppendingPathComponent(folder, "." + name + ".plist");
}

bool ReaderDocument::isPDF(const std::string &path)
{
    // Read as every reader of a user's file reads: a pipe or a device named
    // like a PDF is no PDF, at once.
    const auto file = fs::UserFile::open(path);
    char buffer[1024];
    const long read = file ? file->readAt(0, buffer, sizeof buffer) : -1;
    if (read < 0) return false;
    size_t n = size_t(read);
    // Only the bytes before the first zero byte are searched.
    size_t end = std::find(buffer, buffer + n, '\0') - buffer;
    return std::string_view(buffer, end).find("%PDF") != std::string_view::npos;
}

std::string ReaderDocument::GUID() { return createUUIDString(); }

std::shared_ptr<ReaderDocument> ReaderDocument::initWithFilePathPassword(const std::string &path,
                                                                         const std::optional<std::string> &password,
                                                                         Error *error)
{
    if (!isPDF(path)) {
        if (error) *error = makeError(pdf::kErrorDomain, pdf::kDamaged, "The file is not a PDF document.");
        return nullptr;
    }
    Error openError;
    auto pdf = pdf::PdfDocument::open(path, password.value_or(""), &openError);
    if (!pdf) {
        if (error) *error = openError;
        return nullptr;
    }
    auto doc = std::make_shared<ReaderDocument>();
    doc->guid_ = GUID();
    doc->password_ = password.value_or("");
    doc->fileURL_ = path;
    doc->pageCount_ = pdf->pageCount();
    doc->lastOpen_ = 0;
    doc->readFileAttributes();
    doc->saveReaderDocument();
    return doc;
}

std::shared_ptr<ReaderDocument> ReaderDocument::unarchiveFromFilePathPassword(const std::string &path,
                                                                              const std::optional<std::string> &password)
{
    std::string archive = archiveFilePath(path);
    if (!fs::isRegularFile(archive, true)) return nullptr;
    auto plist = readPropertyList(archive);
    if (!plist || !plist->isDict()) return nullptr;
    const PlistDict &dict = *plist->asDict();

    auto doc = std::make_shared<ReaderDocument>();
    bool replacedGUID = false;
    auto guid = dict.find("FileGUID");
    if (guid != dict.end() && guid->second.isString() && isUUIDString(*guid->second.asString())) {
        doc->guid_ = *guid->second.asString();
    } else {
        doc->guid_ = GUID();
        replacedGUID = true;
    }
    doc->fileDate_ = dateAt(dict, "FileDate").value_or(0);
    doc->lastOpen_ = dateAt(dict, "LastOpen").value_or(0);
    auto count = integerAt(dict, "PageCount").value_or(0);
    doc->pageCount_ = count >= 0 && count <= INT_MAX ? int(count) : 0;
    auto number = integerAt(dict, "PageNumber").value_or(1);
    doc->pageNumber_ = number >= 1 && number <= INT_MAX ? int(number) : 1;
    auto size64 = dict.find("FileSize");
    if (size64 != dict.end() && size64->second.isInteger()) doc->fileSize_ = size64->second.asUInt().value_or(0);
    if (auto marks = dict.find("Bookmarks"); marks != dict.end() && marks->second.isArray()) {
        for (const auto &v : *marks->second.asArray()) {
            // An index set holds pages from 1 up; anything else is dropped.
            auto page = v.isInteger() ? v.asInt() : std::nullopt;
            if (page && *page >= 1 && *page <= INT_MAX) doc->bookmarks_.insert(int(*page));
        }
    }
    doc->fileURL_ = path;
    if (password) doc->password_ = *password;
    // A stored identifier that is no UUID is replaced on disk at once, so it
    // can never name a thumbnail folder.
    if (replacedGUID) doc->saveReaderDocument();
    return doc;
}

std::shared_ptr<ReaderDocument> ReaderDocument::documentWithFilePathWithPassword(const std::string &path,
                                                                                 const std::optional<std::string> &password,
                                                                                 Error *error)
{
    if (auto stored = unarchiveFromFilePathPassword(path, password)) return stored;
    return initWithFilePathPassword(path, password, error);
}

bool ReaderDocument::saveReaderDocument() { return archiveWithFilePath(fileURL_); }

bool ReaderDocument::archiveWithFilePath(const std::string &path)
{
    // No state for a PDF that is gone (deleted, or renamed under the viewer):
    // it would wait beside nothing for the next file of that name.
    if (path.empty() || !fs::isRegularFile(path, true)) return false;
    PlistArray marks;
    for (int page : bookmarks_) marks.push_back(PlistValue(page));
    PlistDict dict{
        {"FileGUID", PlistValue(guid_)},
        {"FileDate", PlistValue(PlistDate{fileDate_})},
        {"PageCount", PlistValue(pageCount_)},
        {"PageNumber", PlistValue(pageNumber_)},
        {"Bookmarks", PlistValue(std::move(marks))},
        {"FileSize", PlistValue(static_cast<unsigned long long>(fileSize_))},
        {"LastOpen", PlistValue(PlistDate{lastOpen_})},
    };
    // A failed write is not reported to the user; the record stays in memory.
    bool ok = !writePropertyList(archiveFilePath(path), PlistValue(std::move(dict)), PlistFormat::Binary);
    if (ok) ++saves_;
    return ok;
}

void ReaderDocument::readFileAttributes()
{
    if (auto attrs = fs::attributesOfItem(fileURL_, nullptr, true)) {
        fileDate_ = attrs->modificationDate;
        fileSize_ = attrs->size;
    }
}

void ReaderDocument::updateProperties()
{
    // The record's own password (in memory) opens a locked file too, so a
    // replaced locked PDF gets its real page count.
    if (auto pdf = pdf::PdfDocument::open(fileURL_, password_, nullptr)) pageCount_ = pdf->pageCount();
    const Date oldDate = fileDate_;
    const uint64_t oldSize = fileSize_;
    readFileAttributes();
    // Another file now has the name (a new download, an overwrite): the page
    // thumbnails drawn from the earlier one go, so that the page views and
    // the page strip draw this file's pages.
    if (fileDate_ != oldDate || fileSize_ != oldSize) pdf::ThumbCache::shared().removeThumbCacheWithGUID(guid_);
    if (pageNumber_ < 1 || pageNumber_ > pageCount_) pageNumber_ = 1;
}

std::set<int> ReaderDocument::bookmarksInRange() const
{
    std::set<int> out;
    for (int page : bookmarks_)
        if (page >= 1 && page <= pageCount_) out.insert(page);
    return out;
}

void ReaderDocument::moveArchiveForFileFromTo(const std::string &from, const std::string &to)
{
    const std::string oldArchive = archiveFilePath(from);
    const std::string newArchive = archiveFilePath(to);
    if (oldArchive == newArchive || !fs::isRegularFile(oldArchive)) return;
    // Only a PDF's state goes with it: "notes.txt" has none, and
    // ".notes.plist" may be the state of "notes.pdf" beside it.
    if (!isPDF(to)) return;
    // A state file left at the new name by an earlier file of that name
    // is not this document's.
    (void)fs::removeItem(newArchive);
    (void)fs::moveItem(oldArchive, newArchive);
}

void ReaderDocument::removeArchiveForFile(const std::string &path)
{
    const std::string archive = archiveFilePath(path);
    if (!fs::isRegularFile(archive) || fs::existsAtPath(path)) return;
    // Files of one name and other extensions share a state file's name:
    // while another is there ("notes.pdf" when "notes.txt" went), the state
    // may be its own and stays.
    const std::string folder = path::stringByDeletingLastPathComponent(path);
    if (auto names = fs::contentsOfDirectory(folder)) {
        for (const auto &name : *names) {
            const std::string sibling = path::stringByAppendingPathComponent(folder, name);
            if (sibling != archive && archiveFilePath(sibling) == archive) return;
        }
    }
    (void)fs::removeItem(archive);
}

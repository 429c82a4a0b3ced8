// ReaderDocument: the state of one PDF for the viewer: the page shown last,
// the bookmarked pages, when it was last opened and the identifier of its
// thumbnails. It lives in a hidden file beside the PDF, "." + the file's
// name without its extension + ".plist" (a binary property list), so a
// document reopens where the user left it.
//
// The state file is outside input (it travels with the PDF through the FTP
// server and archives): every key is type-checked, a malformed file counts
// as missing, and an identifier that is not a UUID is replaced (and saved)
// so that the thumbnail cache never names a folder outside its own.
//
// The password is kept in memory only: never written, never logged.
//
// Main thread only.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform::pdf {
class PdfDocument;
}

class ReaderDocument {
public:
    // The record for the PDF: the stored one when its state file exists and
    // reads back, otherwise a new one; none when neither works (the reason
    // in `error` when given).
    static std::shared_ptr<ReaderDocument> documentWithFilePathWithPassword(const std::string &path,
                                                                             const std::optional<std::string> &password,
                                                                             platform::Error *error = nullptr);
    // The stored record of the path; none when missing or unreadable.
    static std::shared_ptr<ReaderDocument> unarchiveFromFilePathPassword(const std::string &path,
                                                                          const std::optional<std::string> &password);
    // The state file of a PDF path.
    static std::string archiveFilePath(const std::string &path);
    // The state file follows a PDF that was renamed or moved from one path
    // to another (replacing a state file left at the new name); nothing
    // happens when the file at `to` is not a PDF or had no state.
    static void moveArchiveForFileFromTo(const std::string &from, const std::string &to);
    // Removes the state file of a file that was deleted; it stays while a
    // file is still at the path or another file of the same name and
    // another extension is beside it.
    static void removeArchiveForFile(const std::string &path);
    // Whether the file opens and "%PDF" occurs in its first 1024 bytes
    // before any zero byte.
    static bool isPDF(const std::string &path);
    static std::string GUID();
    // A new record, written at once; none when the file is not a PDF or does
    // not open (unlock) with the password.
    static std::shared_ptr<ReaderDocument> initWithFilePathPassword(const std::string &path,
                                                                    const std::optional<std::string> &password,
                                                                    platform::Error *error = nullptr);

    ReaderDocument() = default;
    ~ReaderDocument();
    ReaderDocument(const ReaderDocument &) = delete;
    ReaderDocument &operator=(const ReaderDocument &) = delete;

    // Writes the record to the state file of fileURL's path; nothing (false)
    // when no file is at that path any more.
    bool saveReaderDocument();
    bool archiveWithFilePath(const std::string &path);
    // Refreshes page count, date and size from the file; a page number that
    // is no longer a page of the document becomes 1. When the date or the
    // size changed (the file was replaced under its name), the document's
    // page thumbnails are removed.
    void updateProperties();

    const std::string &guid() const { return guid_; }
    platform::Date fileDate() const { return fileDate_; }
    platform::Date lastOpen() const { return lastOpen_; }
    void setLastOpen(platform::Date d) { lastOpen_ = d; }
    uint64_t fileSize() const { return fileSize_; }
    int pageCount() const { return pageCount_; }
    int pageNumber() const { return pageNumber_; }
    void setPageNumber(int page) { pageNumber_ = page; }
    // Bookmarked pages, ascending; changed in place by the viewer and the
    // navigator. Pages outside 1..pageCount stay stored but are not shown.
    std::set<int> &bookmarks() { return bookmarks_; }
    const std::set<int> &bookmarks() const { return bookmarks_; }
    // The bookmarked pages that are pages of the document now.
    std::set<int> bookmarksInRange() const;
    // The PDF's path (set on every load, never stored).
    const std::string &fileURL() const { return fileURL_; }
    void setFileURL(std::string path) { fileURL_ = std::move(path); }
    const std::string &password() const { return password_; }
    // The document as the viewer opened it (none for a record alone): the
    // pages are shown from it instead of from a new open of the file, which
    // for a large damaged file reads it whole again. Main thread once set.
    const std::shared_ptr<platform::pdf::PdfDocument> &openedDocument() const { return opened_; }
    void setOpenedDocument(std::shared_ptr<platform::pdf::PdfDocument> opened) { opened_ = std::move(opened); }
    // How many times the record was written (tests and diagnostics).
    int saveCount() const { return saves_; }

private:
    void readFileAttributes();

    std::string guid_;
    platform::Date fileDate_ = 0;
    platform::Date lastOpen_ = 0;
    uint64_t fileSize_ = 0;
    int pageCount_ = 0;
    std::shared_ptr<platform::pdf::PdfDocument> opened_;
    int pageNumber_ = 1;
    std::set<int> bookmarks_;
    std::string fileURL_;
    std::string password_;
    int saves_ = 0;
};

using ReaderDocumentPtr = std::shared_ptr<ReaderDocument>;

/*
 * Turns each bookmark call into one SQL statement on the shared DBManager, with paths, pages and
 * ids passed as bound parameters rather than pasted into the text.
 */
#include "util/BookmarkService.h"

#include "util/DBManager.h"

std::shared_ptr<BookmarkService> BookmarkService::sharedBookMarkService()
{
    static const auto shared = std::make_shared<BookmarkService>(DBManager::sharedDBManager());
    return shared;
}

BookmarkService::BookmarkService(std::shared_ptr<DBManager> db) : db_(std::move(db)) {}

std::vector<Bookmark> BookmarkService::bookmarksOnFile(const std::string &path)
{
    std::vector<Bookmark> bookmarks;
    db_->query("SELECT id, bookmark_page FROM bookmarks WHERE file_path=? ORDER BY bookmark_page", {path},
               [&](const SqlRow &row) {
                   Bookmark bookmark;
                   // Column numbers follow the SELECT list, id at 0 and bookmark_page at 1, so a
                   // change to that list must be made here too.
                   bookmark.bookmarkID = row.int32(0);
                   bookmark.bookmarkPage = row.int32(1);
                   bookmarks.push_back(bookmark);
               });
    return bookmarks;
}

void BookmarkService::bookmarkPageWithFilePath(int32_t page, const std::string &path)
{
    // The new row's id is not handed back; bookmarksOnFile supplies it, and deleteBookmark needs
    // it.
    db_->run("INSERT INTO bookmarks (file_path, bookmark_page) VALUES (?, ?);", {path, page});
}

void BookmarkService::deleteBookmark(const Bookmark &bookmark)
{
    db_->run("DELETE FROM bookmarks WHERE id=?", {bookmark.bookmarkID});
}

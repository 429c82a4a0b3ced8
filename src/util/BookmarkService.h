// BookmarkService: page bookmarks of PDF files, in the table "bookmarks".
// Threads: the main thread; safe from any thread. While the database is
// closed, reads answer empty and writes do nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DBManager;

struct Bookmark {
    int32_t bookmarkID = 0;  // the row's id
    std::string filePath;    // not filled by the reader
    int32_t bookmarkPage = 0;
};

class BookmarkService {
public:
    static std::shared_ptr<BookmarkService> sharedBookMarkService();
    explicit BookmarkService(std::shared_ptr<DBManager> db);

    // Bookmarks of a file, by ascending page.
    std::vector<Bookmark> bookmarksOnFile(const std::string &path);
    void bookmarkPageWithFilePath(int32_t page, const std::string &path);
    void deleteBookmark(const Bookmark &bookmark);

private:
    std::shared_ptr<DBManager> db_;
};

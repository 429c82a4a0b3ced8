/*
 * Keeps the favorites table in step with the files it names. Paths are converted to their relative
 * form before they are stored or matched, and getFavoritesByProtocolType turns them back into full
 * paths to reach the files. Listing can also write: rows whose file is gone are deleted before it
 * returns. Query results arrive through row callbacks that fill locals of the calling method, so
 * the object itself holds only the database pointer.
 */
#include "util/FavoritesService.h"

#include "platform/foundation/FileManager.h"
#include "util/CommonUtils.h"
#include "util/DBManager.h"
#include "util/FileService.h"

std::shared_ptr<FavoritesService> FavoritesService::sharedFavoritesService()
{
    static const auto shared = std::make_shared<FavoritesService>(DBManager::sharedDBManager());
    return shared;
}

FavoritesService::FavoritesService(std::shared_ptr<DBManager> db) : db_(std::move(db)) {}

KQMetadataList FavoritesService::getFavoritesByProtocolType(int32_t protocolType)
{
    std::vector<std::string> stored;
    auto collect = [&](const SqlRow &row) {
        if (auto path = row.text(0))
            stored.push_back(*path);
    };
    // Local rows carry the literal 'Local' and are matched on it directly. The join in the other
    // branch yields only rows whose server_uuid has a record in server_info.
    if (protocolType == 0)
        db_->query("SELECT file_path FROM favorites WHERE server_uuid='Local'", {}, collect);
    else
        db_->query("SELECT f.file_path FROM favorites f, server_info s WHERE f.server_uuid = s.server_uuid AND "
                   "s.protocol_type=?",
                   {protocolType}, collect);

    KQMetadataList entries;
    std::vector<std::string> vanished;
    auto fileService = FileService::sharedFileService();
    // Files are checked once the query is over, and the deletes wait for this loop to end, so no
    // row is removed from inside the SELECT's callback.
    for (const auto &relative : stored) {
        std::string full = CommonUtils::getFullFilePath(relative);
        if (platform::fs::existsAtPath(full))
            entries.push_back(fileService->getMetadataFromFilePath(full));
        else
            vanished.push_back(relative);
    }
    // These paths are already relative and pass through getRelativeFilePath again, so that
    // conversion must leave a relative path unchanged.
    for (const auto &relative : vanished)
        unfavoriteFileWithPath(relative);
    return entries;
}

bool FavoritesService::isFavoriteFile(const std::string &path)
{
    bool found = false;
    db_->query("SELECT id, file_path, server_uuid FROM favorites WHERE file_path=?",
               {CommonUtils::getRelativeFilePath(path)}, [&](const SqlRow &) { found = true; });
    return found;
}

std::optional<bool> FavoritesService::isFavoriteOrHoldsFavorite(const std::string &path)
{
    const std::string relative = CommonUtils::getRelativeFilePath(path);
    // The closing slash keeps siblings apart: for "Docs/a" the prefix is "Docs/a/", which matches
    // "Docs/a/b.pdf" but not "Docs/ab.pdf".
    std::string below = relative;
    if (below.empty() || below.back() != '/')
        below.push_back('/');
    // A prefix comparison rather than LIKE, so "%" and "_" in folder names
    // are plain characters.
    bool found = false;
    bool answered = db_->query(
        "SELECT 1 FROM favorites WHERE file_path = ? OR substr(file_path, 1, length(?)) = ? LIMIT 1",
        {relative, below, below}, [&](const SqlRow &) { found = true; });
    if (!answered)
        return std::nullopt;
    return found;
}

void FavoritesService::favoriteFileWithPathWithServerID(const std::string &path, const std::string &serverID)
{
    db_->run("INSERT INTO favorites (file_path, server_uuid) VALUES (?, ?);",
             {CommonUtils::getRelativeFilePath(path), serverID});
}

void FavoritesService::unfavoriteFileWithPath(const std::string &path)
{
    db_->run("DELETE FROM favorites WHERE file_path=?", {CommonUtils::getRelativeFilePath(path)});
}

// FavoritesService: favourite files, in the table "favorites". A path is
// stored relative to the application container (CommonUtils::
// getRelativeFilePath), so favourites survive a change of the container's
// location. Threads: the main thread, and isFavoriteOrHoldsFavorite from
// the cache clean-up's background queue; every operation is safe from any
// thread.
// While the database is closed, reads answer empty and writes do nothing.
#pragma once

#include "util/KQMetadata.h"

#include <memory>
#include <optional>
#include <string>

class DBManager;

class FavoritesService {
public:
    static std::shared_ptr<FavoritesService> sharedFavoritesService();
    explicit FavoritesService(std::shared_ptr<DBManager> db);

    // Favourites of one kind of server (0: local files), in row order, one
    // entry per favourite whose file exists; favourites of vanished files
    // are removed.
    KQMetadataList getFavoritesByProtocolType(int32_t protocolType);
    bool isFavoriteFile(const std::string &path);
    // For the cache clean-up: true when the path is a favourite or a
    // favourite lies somewhere below it (at any depth), false when neither;
    // nothing when the store cannot answer (the database is closed, or a
    // step of the query fails), so that no favourite is ever deleted for
    // want of an answer.
    std::optional<bool> isFavoriteOrHoldsFavorite(const std::string &path);
    // serverID: the server identifier, or "Local".
    void favoriteFileWithPathWithServerID(const std::string &path, const std::string &serverID);
    // Removes every row of the path.
    void unfavoriteFileWithPath(const std::string &path);

private:
    std::shared_ptr<DBManager> db_;
};

// Helpers for the tests of the shared model and stores: a per-test container
// with its own database connection, a second SQLite connection that reads
// what the stores wrote, and Python's plistlib as an independent reader of
// property-list files.
#pragma once

#include "tests/support/common/ScopedContainer.h"
#include "util/DBManager.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace storetest {

// The database file the stores write in the current container.
std::string databaseFile();

// A second connection to the database file, for reading rows back and for
// preparing rows the way an earlier version or another process left them.
class RawDatabase {
public:
    explicit RawDatabase(const std::string &file);
    ~RawDatabase();
    RawDatabase(const RawDatabase &) = delete;
    RawDatabase &operator=(const RawDatabase &) = delete;

    // Every row of a query, each column as text ("NULL" for a null).
    std::vector<std::vector<std::string>> rows(const std::string &sql);
    // A single integer answer (count, max).
    int64_t scalar(const std::string &sql);
    // Runs a statement; fails the test on error.
    void exec(const std::string &sql);

private:
    sqlite3 *db_ = nullptr;
};

// Runs a program with arguments (no shell) and answers its standard output;
// nullopt when it cannot run or exits with a failure.
std::optional<std::string> runProgram(const std::vector<std::string> &argv);

// Reads a property-list file with Python's plistlib and answers it as JSON
// (dates and data as text). nullopt when Python cannot read it.
std::optional<nlohmann::json> readPlistWithPython(const std::string &path);

// A container of its own and an open database connection for one test.
class StoreFixtureBase {
public:
    StoreFixtureBase();
    ~StoreFixtureBase();

    testsupport::ScopedContainer container;
    std::shared_ptr<DBManager> db;
};

} // namespace storetest

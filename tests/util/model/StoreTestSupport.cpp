/*
 * Gives the store tests their independent view: a second SQLite connection, a way to run outside
 * programs, and the fixture that opens and closes the stores' own connection. RawDatabase records
 * its errors as non-fatal test failures and carries on with no rows or -1, while the program
 * helpers answer nullopt and leave the verdict to the caller.
 */
#include "StoreTestSupport.h"

#include "platform/foundation/Paths.h"
#include "util/CommonUtils.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; the spawned child receives this environment.
extern char **environ;

namespace storetest {

std::string databaseFile()
{
    return platform::path::stringByAppendingPathComponent(CommonUtils::getDBFolderPath(), "db.sqlite");
}

RawDatabase::RawDatabase(const std::string &file)
{
    // Without the CREATE flag a missing file is an error, not a new empty database.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db_);
    // Waits up to 5000 ms for a lock held by the stores' connection before giving up as busy.
    sqlite3_busy_timeout(db_, 5000);
}

RawDatabase::~RawDatabase()
{
    sqlite3_close(db_);
}

std::vector<std::vector<std::string>> RawDatabase::rows(const std::string &sql)
{
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db_);
        return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const unsigned char *text = sqlite3_column_text(stmt, i);
            row.emplace_back(text ? reinterpret_cast<const char *>(text) : "NULL");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

int64_t RawDatabase::scalar(const std::string &sql)
{
    auto result = rows(sql);
    // MAX over an empty table, for example, gives one row holding "NULL", which counts as no
    // answer.
    if (result.size() != 1 || result[0].size() != 1 || result[0][0] == "NULL") {
        ADD_FAILURE() << "no single answer for " << sql;
        return -1;
    }
    return std::stoll(result[0][0]);
}

void RawDatabase::exec(const std::string &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
        ADD_FAILURE() << "cannot run " << sql << ": " << (message ? message : "?");
    sqlite3_free(message);
}

std::optional<std::string> runProgram(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or read would never reach end of file.
    close(pipeFds[1]);
    std::string output;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        // Read to the end before waiting: a child with more output than the pipe holds would
        // otherwise block and never exit.
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, size_t(n));
    }
    close(pipeFds[0]);
    if (rc != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

std::optional<nlohmann::json> readPlistWithPython(const std::string &path)
{
    static const char *script =
        "import json, plistlib, sys\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    value = plistlib.load(f)\n"
        "print(json.dumps(value, default=str))\n";
    auto output = runProgram({"/usr/bin/python3", "-c", script, path});
    if (!output)
        return std::nullopt;
    // With exceptions off, malformed output gives a discarded JSON value instead of nullopt.
    return nlohmann::json::parse(*output, nullptr, false);
}

StoreFixtureBase::StoreFixtureBase() : db(std::make_shared<DBManager>())
{
    // The container member is declared before db, so it is already in place when the database path
    // is worked out.
    EXPECT_TRUE(db->openDB());
}

StoreFixtureBase::~StoreFixtureBase()
{
    db->closeDB();
}

} // namespace storetest

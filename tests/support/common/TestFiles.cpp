/*
 * Gives tests file contents, times and trees in plain values they can compare. writeTree turns a
 * map into files, folders and links, and treeOf walks a folder back into such a map through
 * readFile. The two are not exact inverses, since treeOf drops the targets of links.
 */
#include "tests/support/common/TestFiles.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace testsupport {

// The standard fixes mt19937's sequence, so a seed gives the same bytes with every library; each
// takes the low eight bits of one draw.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

std::string readFile(const std::string &path)
{
    return platform::fs::readFile(path).value_or("<unreadable>");
}

void setModificationTime(const std::string &path, time_t stamp)
{
    struct utimbuf times {stamp, stamp};
    // A failed ASSERT leaves only this function; the caller runs on.
    ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

time_t modificationTime(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void writeTree(const std::string &root, const FileTree &tree)
{
    namespace fs = platform::fs;
    static const std::string kLink = "<link>";
    // The map's order puts "a" before "a/b", so a folder's own entry comes before what it holds.
    for (const auto &[relative, contents] : tree) {
        const std::string full = root + "/" + relative;
        if (contents == "<dir>") {
            ASSERT_FALSE(fs::createDirectory(full, true)) << full;
            continue;
        }
        ASSERT_FALSE(fs::createDirectory(platform::path::stringByDeletingLastPathComponent(full), true)) << full;
        if (contents.compare(0, kLink.size(), kLink) == 0) {
            // "<link>../x" makes a link to "../x"; a bare "<link>", as treeOf gives, fails here.
            ASSERT_GT(contents.size(), kLink.size()) << "a link needs a target: " << relative;
            ASSERT_EQ(::symlink(contents.c_str() + kLink.size(), full.c_str()), 0) << full;
        } else {
            ASSERT_FALSE(fs::writeFileAtomically(full, contents)) << full;
        }
    }
}

FileTree treeOf(const std::string &folder)
{
    FileTree tree;
    platform::fs::DirectoryEnumerator walk(folder);
    while (auto entry = walk.next()) {
        // Asked first, so a link's target is never read as contents.
        if (entry->attributes.isSymlink)
            tree[entry->relativePath] = "<link>";
        else if (entry->attributes.isDirectory)
            tree[entry->relativePath] = "<dir>";
        else
            tree[entry->relativePath] = readFile(entry->path);
    }
    return tree;
}

} // namespace testsupport

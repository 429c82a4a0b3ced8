/*
 * Makes a uniquely named temporary folder, hands it and what is created in it to one user, and
 * deletes it at the end. write() calls mkdir() for the parents, and both pass new entries to
 * own(), since they are created under the test process's user. Giving files to another user needs
 * root rights on Linux.
 */
#include "tests/support/servers/ServedFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

ServedFolder::ServedFolder(const std::string &tag, uid_t uid, gid_t gid) : uid_(uid), gid_(gid)
{
    std::string templ = (fs::temp_directory_path() / ("mordax-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer ending in a null.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = buf.data();
    // mkdtemp creates the folder with mode 0700; other users need read and search rights to use
    // it.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    own(path_);
}

ServedFolder::~ServedFolder()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

std::string ServedFolder::file(const std::string &relative) const
{
    return path_ + "/" + relative;
}

void ServedFolder::own(const std::string &full) const
{
    // lchown changes a symbolic link itself, not the file it points to.
    if (lchown(full.c_str(), uid_, gid_) != 0)
        throw std::runtime_error("cannot give " + full + " to the test user");
}

std::string ServedFolder::mkdir(const std::string &relative) const
{
    fs::path target = file(relative);
    // Create and hand over each missing level, so the user may write in all.
    fs::path cur = path_;
    for (const auto &part : fs::path(relative)) {
        // "/a/" splits into "/", "a" and an empty part. Appending "/" would replace cur with the
        // root folder, so only "a" is used.
        if (part.empty() || part == "/")
            continue;
        cur /= part;
        // Levels that exist already keep their owner.
        if (!fs::exists(cur)) {
            fs::create_directory(cur);
            own(cur.string());
        }
    }
    return target.string();
}

std::string ServedFolder::write(const std::string &relative, const std::string &contents) const
{
    fs::path target = file(relative);
    auto parent = fs::path(relative).parent_path();
    if (!parent.empty())
        mkdir(parent.string());
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out)
            throw std::runtime_error("cannot write " + target.string());
    }
    // The stream's block has ended, so the file is closed before it changes hands.
    own(target.string());
    return target.string();
}

std::string ServedFolder::read(const std::string &relative) const
{
    std::ifstream in(file(relative), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file(relative));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ServedFolder::exists(const std::string &relative) const
{
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing. An error counts
    // as not existing.
    return fs::exists(fs::symlink_status(file(relative), ec));
}

} // namespace testsupport

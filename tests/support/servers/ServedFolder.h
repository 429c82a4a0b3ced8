// The folder a test server serves, made fresh for one server and removed with
// everything in it when the object goes away. Files the test puts there
// belong to the server's login user, so the client can change and remove them
// as it would on a real server.
//
// Threads: the test's thread.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class ServedFolder {
public:
    // Creates "<system temp>/mordax-<tag>-XXXXXX", owned by uid:gid, mode 0755.
    ServedFolder(const std::string &tag, uid_t uid, gid_t gid);
    ~ServedFolder();
    ServedFolder(const ServedFolder &) = delete;
    ServedFolder &operator=(const ServedFolder &) = delete;

    // The folder's absolute local path (no trailing "/").
    const std::string &path() const { return path_; }
    // path() + "/" + relative.
    std::string file(const std::string &relative) const;

    // Writes a file below the folder, creating its parent folders; all of it
    // owned by the login user. Answers the full path. Throws on failure.
    std::string write(const std::string &relative, const std::string &contents) const;
    // Creates a folder (and its parents) below the folder; answers its path.
    std::string mkdir(const std::string &relative) const;
    // Reads a file below the folder; throws when it cannot be read.
    std::string read(const std::string &relative) const;
    bool exists(const std::string &relative) const;

private:
    void own(const std::string &full) const;

    std::string path_;
    uid_t uid_;
    gid_t gid_;
};

} // namespace testsupport

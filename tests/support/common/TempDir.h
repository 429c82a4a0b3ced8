// A fresh temporary folder for one test, removed with everything in it when
// the object goes away. Owned by the test; not shared between threads.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
public:
    // Creates "<system temp>/mordax-test-XXXXXX" (mkdtemp).
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + relative.
    std::string file(const std::string &relative) const;

    // Writes a file below the folder (creating parent folders); answers its
    // full path. Aborts the test on failure.
    std::string write(const std::string &relative, const std::string &contents) const;
    // Creates a folder below the folder; answers its full path.
    std::string mkdir(const std::string &relative) const;

private:
    std::string path_;
};

} // namespace testsupport

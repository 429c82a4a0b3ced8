// Running the built program on a script, for the process tests of the
// targets that define MORDAX_BINARY (the program's path). Header-only.
#pragma once

#include "tests/support/common/Programs.h"

#include "mordax_build_config.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef MORDAX_BINARY
#error "ProgramScript.h is for test targets that define MORDAX_BINARY"
#endif

namespace testsupport {

// The command line that starts the program with its browsers (no lock) on
// the container at home, the script file and further options (an idiom).
inline std::vector<std::string> browsersScriptArgv(const std::string &home, const std::string &script,
                                                   const std::vector<std::string> &options = {})
{
    std::vector<std::string> argv{MORDAX_BINARY, "--browsers", "--home", home, "--script", script};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// Runs that command line to its end in a UTF-8 locale.
inline ProgramResult runBrowsersScriptFile(const std::string &home, const std::string &script,
                                           const std::vector<std::string> &options = {})
{
    std::vector<std::string> argv{"/usr/bin/env", "LC_ALL=en_US.UTF-8"};
    for (auto &arg : browsersScriptArgv(home, script, options)) argv.push_back(std::move(arg));
    return runProgramCollecting(argv);
}

// The command line that starts the program as the unprivileged user
// "nobody", for a case only such a user meets (a file of mode 000 stops
// every user but root), on the container at home inside folder. The build
// may lie in a folder only its owner may enter, so the program, its
// resources and the sanitizers' suppression files are copied into folder,
// and folder with everything in it is given to that user; the program
// starts in folder. Call it once the test's files are in place. Answers an
// empty command line, and why in *why, when this machine cannot run it so
// (no such user, no setpriv, or a folder that user cannot reach or run from).
inline std::vector<std::string> browsersScriptArgvAsNobody(const std::string &folder, const std::string &home,
                                                           const std::string &script,
                                                           const std::vector<std::string> &options, std::string *why)
{
    namespace fs = std::filesystem;
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody || ::access("/usr/bin/setpriv", X_OK) != 0) {
        *why = "running the program as another user needs the user \"nobody\" and /usr/bin/setpriv";
        return {};
    }
    const fs::path staged = fs::path(folder) / "program";
    std::error_code ec;
    fs::create_directories(staged, ec);
    fs::copy_file(MORDAX_BINARY, staged / "mordax", fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::copy(MORDAX_DEFAULT_RESOURCES, staged / "resources", fs::copy_options::recursive, ec);
    if (ec) {
        *why = "cannot copy the program into " + folder + ": " + ec.message();
        return {};
    }
    fs::permissions(staged / "mordax", fs::perms(0755), ec);
    std::vector<std::string> argv{"/usr/bin/setpriv",
                                  "--reuid=" + std::to_string(nobody->pw_uid),
                                  "--regid=" + std::to_string(nobody->pw_gid),
                                  "--clear-groups",
                                  "/usr/bin/env",
                                  "-C",
                                  folder,
                                  "LC_ALL=en_US.UTF-8"};
    // A suppression file named in a sanitizer's options is read by the
    // program at its end: the copy is one the user can read.
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const char *set = std::getenv(name);
        if (!set)
            continue;
        std::string value = set;
        const std::string key = "suppressions=";
        const auto at = value.find(key);
        if (at != std::string::npos && (at == 0 || value[at - 1] == ':')) {
            const auto start = at + key.size();
            const auto end = value.find(':', start);
            const fs::path copy = staged / (std::string(name) + ".supp");
            fs::copy_file(value.substr(start, end - start), copy, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                *why = "cannot copy the suppressions of " + std::string(name) + ": " + ec.message();
                return {};
            }
            value.replace(start, end == std::string::npos ? std::string::npos : end - start, copy.string());
        }
        argv.push_back(std::string(name) + "=" + value);
    }
    std::vector<fs::path> paths{folder};
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path());
    for (const auto &path : paths)
        if (::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            *why = "cannot give " + path.string() + " to nobody";
            return {};
        }
    // The folder must be reachable from the root and lie on a file system
    // that runs programs: the user tries both before the case is run.
    std::vector<std::string> probe(argv.begin(), argv.begin() + 4);
    probe.insert(probe.end(), {"/usr/bin/test", "-x", (staged / "mordax").string(), "-a", "-w", home});
    if (runProgramCollecting(probe).exitCode != 0) {
        *why = "the user nobody cannot reach or run a program in " + folder +
               " (a folder above it that only its owner may enter, or a file system mounted noexec)";
        return {};
    }
    auto program = browsersScriptArgv(home, script, options);
    program[0] = (staged / "mordax").string();
    program.insert(program.end(), {"--resources", (staged / "resources").string()});
    argv.insert(argv.end(), program.begin(), program.end());
    return argv;
}

} // namespace testsupport

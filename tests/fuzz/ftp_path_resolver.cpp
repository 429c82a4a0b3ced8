// Paths named by an FTP client, resolved against a fixed tree: folders,
// names with spaces, the hidden settings folder, and symbolic links that stay
// inside the root, lead out of it, lead to the root itself and into the
// hidden folder. The input is the current folder (the first line, as the
// client could have reached it) and the argument (the rest).
//
// A resolved path outside the root, or inside the hidden folder, is a crash.
#include "FuzzKit.h"

#include "server/FtpPathResolver.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Both globals are set once in LLVMFuzzerInitialize and then serve each input, so inputs share one
// tree and nothing is rebuilt between runs.
std::unique_ptr<FtpPathResolver> resolver;
// Kept with its links resolved, because insideRoot compares it as plain text with results of
// realpath. A root spelled through a link would make every comparison fail.
std::string rootReal;

void makeTree(const fs::path &base)
{
    const fs::path root = base / "root";
    fs::create_directories(root / "folder" / "deep");
    fs::create_directories(root / "sp ace" / "é");
    fs::create_directories(root / ".myDoc" / "inner");
    fs::create_directories(base / "outside");
    std::ofstream(root / "a.txt") << "a";
    std::ofstream(root / "folder" / "b.txt") << "b";
    std::ofstream(root / ".myDoc" / "secret") << "s";
    std::ofstream(base / "outside" / "c.txt") << "c";
    // A relative link target is read from the folder that holds the link, not from the working
    // directory: "folder" here means root/folder, and "." in the next line means the root itself.
    fs::create_directory_symlink("folder", root / "link_in");
    fs::create_directory_symlink(".", root / "link_root");
    fs::create_directory_symlink("../outside", root / "link_out");
    fs::create_directory_symlink("/", root / "link_abs");
    fs::create_directory_symlink(".myDoc", root / "link_hidden");
    // Read from root/folder, the first ".." is the root and the second is base, so this link ends
    // one level above the root.
    fs::create_directory_symlink("../..", root / "folder" / "link_up");
    fs::create_symlink("../outside/c.txt", root / "folder" / "file_out");
    // realpath fails on this link and on the one below: the first has no target, the second points
    // at itself.
    fs::create_symlink("missing", root / "dangling");
    fs::create_symlink("loop", root / "loop");
}

bool insideRoot(const std::string &real)
{
    // The slash is part of the compared prefix, so a sibling such as "root2" does not pass as
    // being inside "root". An empty path, which is what realPath gives on failure, is refused too.
    if (real != rootReal && real.compare(0, rootReal.size() + 1, rootReal + "/") != 0)
        return false;
    const std::string hidden = rootReal + "/" + FtpPathResolver::kHiddenFolderName;
    return real != hidden && real.compare(0, hidden.size() + 1, hidden + "/") != 0;
}

std::string realPath(const std::string &path)
{
    // Failure gives an empty string. Callers hand the result to insideRoot, which refuses it, so a
    // path that should resolve and does not is reported as well.
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

void checkVirtual(const std::string &path)
{
    fuzzkit::check(!path.empty() && path.front() == '/', "a virtual path is not absolute", path);
    if (path == "/")
        return;
    size_t start = 1;
    // The "<=" catches a trailing slash: for "/a/" the last round starts at 3, the size of the
    // path, and finds an empty part. With "<" that round would not run.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        fuzzkit::check(!part.empty() && part != "." && part != "..", "a virtual path is not normal", path);
        start = end + 1;
    }
    fuzzkit::check(path != "/.myDoc" && path.rfind("/.myDoc/", 0) != 0, "a virtual path names the hidden folder",
                   path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const fs::path base = fuzzkit::scratchFolder();
    makeTree(base);
    resolver = std::make_unique<FtpPathResolver>((base / "root").string());
    rootReal = realPath((base / "root").string());
    fuzzkit::check(!rootReal.empty() && resolver->root() == rootReal, "the root did not resolve");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input = fuzzkit::text(data, size);
    const size_t newline = input.find('\n');
    std::string current = "/";
    std::string_view argument = input;
    if (newline != std::string_view::npos) {
        // The current folder goes through the resolver too, so the second call starts from a path
        // the resolver itself gave out, or from "/" when the first line is refused.
        current = resolver->virtualPath("/", input.substr(0, newline)).value_or("/");
        argument = input.substr(newline + 1);
    }

    const auto path = resolver->virtualPath(current, argument);
    if (!path)
        return 0;
    checkVirtual(*path);
    checkVirtual(FtpPathResolver::parentPath(*path));

    if (auto real = resolver->existing(*path)) {
        fuzzkit::check(insideRoot(*real), "an existing path lies outside the root", *real);
        // The text of the path may lie inside the root while a link in it leads out, so the path
        // is resolved once more and checked again.
        fuzzkit::check(insideRoot(realPath(*real)), "an existing path resolves outside the root", *real);
    }
    if (auto entry = resolver->entry(*path)) {
        const fs::path p(*entry);
        // Just the parent is resolved. The entry itself may be missing or be a link, and resolving
        // it would fail or lead to the link's target.
        const std::string parent = realPath(p.parent_path().string());
        fuzzkit::check(insideRoot(parent), "an entry's folder lies outside the root", *entry);
        fuzzkit::check(!(parent == rootReal && p.filename() == FtpPathResolver::kHiddenFolderName),
                       "an entry names the hidden folder", *entry);
        fuzzkit::check(p.filename() != "." && p.filename() != ".." && *entry != rootReal,
                       "an entry names a folder above its own", *entry);
    }
    return 0;
}

/*
 * Turns folder trees into comparable string maps and builds test zips with external programs. A
 * snapshot reads each file through the same byte helper that the zip patching uses. Zip building
 * writes its inputs to a temporary folder, has Python assemble the archive through the shared
 * program runner, and only then edits the finished bytes in place. Failures are reported to the
 * running gtest test, not returned to the caller.
 */
#include "ArchiveTestKit.h"

#include "tests/support/servers/ChildProcess.h"
#include "tests/support/common/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace archivekit {

Tree snapshot(const std::string &root)
{
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        // The link's own status is taken, not its target's, so a link to a folder is recorded as
        // "l:" and a dangling link still gets an entry.
        auto status = it->symlink_status();
        if (fs::is_symlink(status))
            tree[rel] = "l:" + fs::read_symlink(it->path()).string();
        else if (fs::is_directory(status))
            tree[rel] = "d";
        else
            tree[rel] = "f:" + bytesOf(it->path().string());
    }
    return tree;
}

Tree grown(const Tree &before, const Tree &added)
{
    Tree out = before;
    for (const auto &[k, v] : added)
        out[k] = v;
    return out;
}

std::string run(const std::vector<std::string> &argv)
{
    std::string output;
    int status = testsupport::runProgram(argv, {}, &output);
    // EXPECT, because gtest's ASSERT macros need a void function; the caller still gets the output
    // after a failure.
    EXPECT_EQ(status, 0) << argv[0] << ": " << output;
    return output;
}

std::string unzipContents(const std::string &archive, const std::string &entryName)
{
    return run({"/usr/bin/unzip", "-p", archive, entryName});
}

std::string bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void pythonZip(const std::string &path, const std::vector<PyEntry> &entries,
               const std::vector<std::pair<std::string, std::string>> &patches)
{
    testsupport::TempDir work;
    std::string list;
    for (size_t i = 0; i < entries.size(); i++) {
        std::string data = work.write("data" + std::to_string(i), entries[i].data);
        // The script splits on tabs and lines, so a name must contain neither.
        list += entries[i].name + "\t" + (entries[i].deflate ? "deflate" : "store") + "\t" + data + "\n";
    }
    std::string listPath = work.write("entries.tsv", list);
    std::string script = work.write("make.py", R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for line in open(sys.argv[2], encoding='utf-8'):
        name, method, src = line.rstrip('\n').split('\t')
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED if method == 'deflate' else zipfile.ZIP_STORED
        info.external_attr = 0o644 << 16
        z.writestr(info, open(src, 'rb').read())
)");
    run({"/usr/bin/python3", script, path, listPath});
    if (patches.empty())
        return;
    std::string bytes = bytesOf(path);
    for (const auto &[from, to] : patches) {
        // Equal lengths keep the offsets and name lengths stored in the zip valid.
        ASSERT_EQ(from.size(), to.size());
        size_t count = 0;
        // The search resumes past the replacement: a hit at 40 with 5 bytes continues at 45, so
        // replaced text is not matched again.
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
            bytes.replace(at, from.size(), to);
            count++;
        }
        ASSERT_GE(count, 2u) << "a name is in the local header and in the central directory: " << from;
    }
    writeBytes(path, bytes);
}

} // namespace archivekit

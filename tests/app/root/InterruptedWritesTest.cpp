// Every operation that writes where the user sees it, killed (SIGKILL) in the
// middle of its write, in a process of its own: no real name holds anything
// but a whole copy of its source, the built-in FTP server does not list the
// staging item the kill left, and the next start of the application removes
// it, so that neither its local browser nor the server ever shows or counts
// it.
//
// The child runs the application's own code (staging-tool, queue-tool) with
// its writes stalled past a byte count: it prints "stalled" from inside the
// write that crossed it and never returns, so the kill lands mid-write at a
// known point, with no timing involved.
#include "tests/server/ftp/FtpTestSupport.h"
#include "tests/support/common/ProgramScript.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/media/MediaFixtures.h"
#include "tests/support/servers/ChildProcess.h"
#include "tests/support/servers/PyFtpServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned long long kStallAfter = 1 << 20;
constexpr size_t kSourceSize = 4 << 20;

// A staging name: "." + name prefix + ".tmp-" + 32 hex digits (the
// container's mark, then a random part). Written out here rather than taken
// from the code under test.
bool looksStaged(const std::string &name)
{
    if (name.size() < 38 || name[0] != '.') return false;
    const std::string tail = name.substr(name.size() - 37);
    if (tail.compare(0, 5, ".tmp-") != 0) return false;
    return tail.find_first_not_of("0123456789abcdef", 5) == std::string::npos;
}

// The staging items below root (not entering them).
std::vector<std::string> stagedBelow(const fs::path &root)
{
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(root, ec)) return found;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (looksStaged(it->path().filename().string())) {
            found.push_back(it->path().string());
            it.disable_recursion_pending();
        }
    }
    return found;
}

// The regular files below root under real names (staging items skipped),
// by path relative to root.
std::map<std::string, std::string> realFilesBelow(const fs::path &root)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (looksStaged(it->path().filename().string())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = testsupport::readFile(it->path().string());
    }
    return files;
}

struct Paths {
    fs::path home, docs, photos, tmp, scratch;
};

// One operation: sets up its source and answers the child's command line,
// the folder whose real names must hold whole copies only, and what each of
// them must hold (by relative path; "*" for any name).
struct Operation {
    std::function<std::vector<std::string>(const Paths &)> start;
    std::function<fs::path(const Paths &)> watched;
    std::map<std::string, std::string> sources;
};

struct Case {
    const char *name;
    Operation (*make)(const std::string &payload);
};

std::vector<std::string> stagingTool(const Paths &p, std::vector<std::string> args)
{
    std::vector<std::string> argv{STAGING_TOOL_PATH, "--home", p.home.string(), "--stall-after", std::to_string(kStallAfter)};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

void writeFile(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kSmall = "a small file, copied whole before the big one\n";

// The start of a movie the photo library takes: a small MP4 whose index
// comes first, so that its demuxer opens it and finds its video stream
// whatever bytes follow.
const std::string &movieHead()
{
    static const std::string bytes = [] {
        testsupport::TempDir dir;
        const std::string movie = mediatest::makeWithFfmpeg(
            dir.file("head.mp4"),
            {"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", "-c:v", "mpeg4", "-movflags", "+faststart"});
        return testsupport::readFile(movie);
    }();
    return bytes;
}

const Case kCases[] = {
    {"CopyOfAFile",
     [](const std::string &payload) {
         return Operation{[payload](const Paths &p) {
                              writeFile(p.docs / "huge.bin", payload);
                              fs::create_directories(p.docs / "Dest");
                              return stagingTool(p, {"copy", (p.docs / "huge.bin").string(), (p.docs / "Dest/huge.bin").string()});
                          },
                          [](const Paths &p) { return p.docs / "Dest"; },
                          {{"huge.bin", payload}}};
     }},
    {"CopyOfAFolder",
     [](const std::string &payload) {
         return Operation{[payload](const Paths &p) {
                              writeFile(p.docs / "tree/a.txt", kSmall);
                              writeFile(p.docs / "tree/b.mov", payload);
                              fs::create_directories(p.docs / "Dest");
                              return stagingTool(p, {"copy", (p.docs / "tree").string(), (p.docs / "Dest/tree").string()});
                          },
                          [](const Paths &p) { return p.docs / "Dest"; },
                          {{"tree/a.txt", kSmall}, {"tree/b.mov", payload}}};
     }},
    {"MoveAcrossFileSystems",
     [](const std::string &payload) {
         return Operation{[payload](const Paths &p) {
                              writeFile(p.scratch / "huge.bin", payload);
                              fs::create_directories(p.docs / "Dest");
                              return stagingTool(p, {"move", (p.scratch / "huge.bin").string(), (p.docs / "Dest/huge.bin").string()});
                          },
                          [](const Paths &p) { return p.docs / "Dest"; },
                          {{"huge.bin", payload}}};
     }},
    {"Unarchive",
     [](const std::string &payload) {
         return Operation{[payload](const Paths &p) {
                              writeFile(p.scratch / "pack/a.txt", kSmall);
                              writeFile(p.scratch / "pack/b.bin", payload);
                              const std::string zip = "cd '" + (p.scratch / "pack").string() + "' && zip -q0 '" +
                                                      (p.docs / "pack.zip").string() + "' a.txt b.bin";
                              EXPECT_EQ(std::system(zip.c_str()), 0);
                              return stagingTool(p, {"unarchive", (p.docs / "pack.zip").string(), p.docs.string()});
                          },
                          [](const Paths &p) { return p.docs / "pack"; },
                          {{"a.txt", kSmall}, {"b.bin", payload}}};
     }},
    {"SaveOfAMovieToThePhotoLibrary",
     [](const std::string &bytes) {
         const std::string payload = movieHead() + bytes;
         return Operation{[payload](const Paths &p) {
                              writeFile(p.docs / "clip.mov", payload);
                              return stagingTool(p, {"save-video", (p.docs / "clip.mov").string()});
                          },
                          [](const Paths &p) { return p.photos; },
                          {{"*", payload}}};
     }},
};

class InterruptedWrite : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        paths.home = home.path();
        paths.docs = paths.home / "Documents";
        paths.photos = paths.home / "Library/Photo Library";
        paths.tmp = paths.home / "tmp";
        paths.scratch = scratch.path();
        fs::create_directories(paths.docs);
        // A move across file systems needs its source on another one than
        // the container: /dev/shm when it is one.
        if (std::string(GetParam().name) == "MoveAcrossFileSystems") {
            struct stat shm {}, here {};
            if (::stat("/dev/shm", &shm) != 0 || ::access("/dev/shm", W_OK) != 0 || ::stat(home.path().c_str(), &here) != 0 ||
                shm.st_dev == here.st_dev)
                GTEST_SKIP() << "no writable /dev/shm on another file system";
            char pattern[] = "/dev/shm/mordax-test-XXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            shmFolder = pattern;
            paths.scratch = shmFolder;
        }
    }
    void TearDown() override
    {
        if (!shmFolder.empty()) fs::remove_all(shmFolder);
    }

    // Every real name below the watched folder holds a whole copy of its
    // source.
    void expectOnlyWholeFiles(const Operation &op, const std::string &when)
    {
        for (const auto &[name, bytes] : realFilesBelow(op.watched(paths))) {
            auto source = op.sources.count("*") ? op.sources.find("*") : op.sources.find(name);
            ASSERT_NE(source, op.sources.end()) << when << ": unexpected " << name;
            EXPECT_TRUE(bytes == source->second) << when << ": " << name << " holds " << bytes.size() << " of "
                                                 << source->second.size() << " bytes";
        }
    }

    // What the built-in FTP server lists of a folder below the documents.
    std::string ftpListing(const fs::path &folder)
    {
        // The container's own server: its staging names carry the
        // container's mark. It has ended before the next start claims the
        // container.
        ftptest::FtpdProcess server(paths.docs.string(), "frank", "pw", {"--home", paths.home.string()});
        const std::string below = fs::relative(folder, paths.docs).string();
        auto listed = testsupport::runProgramCollecting(
            {"curl", "-s", "-S", "--max-time", "60", "--user", "frank:pw",
             "ftp://127.0.0.1:" + std::to_string(server.port()) + "/" + (below == "." ? "" : below + "/")});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return listed.out;
    }

    // The next start: the browsers open the documents folder and quit.
    std::string nextStart()
    {
        const std::string script = scratch.file("next-start.script");
        std::ofstream(script) << "tap Local\nwaitfor Anchor\nscreen\nquit\n";
        auto run = testsupport::runProgramCollecting(
            testsupport::browsersScriptArgv(paths.home.string(), script, {"--idiom", "iphone"}));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        return run.out;
    }

    testsupport::TempDir home, scratch;
    std::string shmFolder;
    Paths paths;
};

TEST_P(InterruptedWrite, LeavesNoCutOffFileUnderARealNameAndNothingAfterTheNextStart)
{
    const std::string payload = testsupport::randomBytes(kSourceSize, 55);
    const Operation op = GetParam().make(payload);
    // Every listing of the next start shows this folder, so the script has
    // a name to wait for.
    fs::create_directories(paths.docs / "Anchor");

    testsupport::ChildProcess child;
    child.start(op.start(paths));
    ASSERT_TRUE(child.waitForOutput("stalled", 120)) << child.output();
    // The kill lands inside the write: its staging item is there, partial.
    const auto staged = stagedBelow(op.watched(paths));
    ASSERT_EQ(staged.size(), 1u) << child.output();
    expectOnlyWholeFiles(op, "while stalled");
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    child.stop();
    EXPECT_EQ(child.output().find("done"), std::string::npos) << child.output();

    expectOnlyWholeFiles(op, "after the kill");
    ASSERT_EQ(stagedBelow(op.watched(paths)), staged);
    if (op.watched(paths) != paths.photos) {
        const std::string listing = ftpListing(fs::path(staged.front()).parent_path());
        EXPECT_EQ(listing.find(".tmp-"), std::string::npos) << listing;
    }
    if (std::string(GetParam().name) == "MoveAcrossFileSystems") {
        EXPECT_TRUE(testsupport::readFile((paths.scratch / "huge.bin").string()) == payload);
    }

    const std::string screen = nextStart();
    EXPECT_EQ(screen.find(".tmp-"), std::string::npos) << screen;
    for (const fs::path &root : {paths.docs, paths.photos, paths.tmp})
        EXPECT_EQ(stagedBelow(root), std::vector<std::string>{}) << root;
    expectOnlyWholeFiles(op, "after the next start");
    // The folder the kill left the staging item in counts what is really
    // there.
    if (op.watched(paths) == paths.docs / "Dest") {
        const auto row = screen.find("Dest");
        ASSERT_NE(row, std::string::npos) << screen;
        const auto line = screen.substr(row, screen.find('\n', row) - row);
        EXPECT_NE(line.find("0 items"), std::string::npos) << screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, InterruptedWrite, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A download into the documents folder, killed mid-file: the partial file
// never reached the documents folder, and the next start removes it from the
// application's temporary folder; the row itself stays in the queue.
TEST(InterruptedDownload, LeavesNothingInDocumentsAndItsPartialFileGoesAtTheNextStart)
{
    testsupport::PyFtpServer peer;
    const std::string payload = testsupport::randomBytes(kSourceSize, 56);
    peer.folder().write("big.bin", payload);
    testsupport::TempDir home;
    const fs::path docs = fs::path(home.path()) / "Documents";
    const fs::path staging = fs::path(home.path()) / "tmp/Mordax Free";
    fs::create_directories(docs / "Anchor");

    auto queue = [&](std::vector<std::string> args, bool stall = false) {
        std::vector<std::string> argv{QUEUE_TOOL_PATH, "--home", home.path()};
        if (stall) argv.insert(argv.end(), {"--stall-after", std::to_string(kStallAfter)});
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    std::string out;
    ASSERT_EQ(testsupport::runProgram(queue({"add-server", "Peer", peer.url(), peer.user(), peer.password()}), {}, &out), 0) << out;
    const std::string server = out.substr(0, out.find('\n'));
    ASSERT_EQ(testsupport::runProgram(queue({"download", server, "/big.bin", docs.string()}), {}, &out), 0) << out;

    testsupport::ChildProcess child;
    child.start(queue({"run"}, true));
    ASSERT_TRUE(child.waitForOutput("stalled", 120)) << child.output();
    ASSERT_EQ(::kill(child.pid(), SIGKILL), 0);
    child.stop();

    EXPECT_FALSE(fs::exists(docs / "big.bin"));
    // The engine writes the bytes under a staging name of their own beside
    // where the finished file goes, both in its folder of the temporary one.
    ASSERT_FALSE(realFilesBelow(staging).empty() && stagedBelow(staging).empty())
        << "the partial download is not where the engine stages";

    // A staging leftover of another write in the temporary folder goes too
    // (it carries the container's mark, which the killed process recorded);
    // a file of another name outside the application's own folder stays, and
    // so does one that only has the staging form.
    const fs::path tmp = fs::path(home.path()) / "tmp";
    const std::string mark = testsupport::readFile(home.path() + "/Library/Staging.mark").substr(0, 16);
    ASSERT_EQ(mark.size(), 16u);
    std::ofstream(tmp / (".notes.txt.tmp-" + mark + "0123456789abcdef")) << "half";
    std::ofstream(tmp / ".look.alike.tmp-0123456789abcdef") << "a user's";
    std::ofstream(tmp / "kept.txt") << "kept";

    std::ofstream(home.path() + "/script") << "tap Local\nwaitfor Anchor\nquit\n";
    auto run = testsupport::runProgramCollecting(
        testsupport::browsersScriptArgv(home.path(), home.path() + "/script", {"--idiom", "iphone"}));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(realFilesBelow(staging), (std::map<std::string, std::string>{}));
    EXPECT_EQ(stagedBelow(tmp), std::vector<std::string>{});
    EXPECT_EQ(testsupport::readFile((tmp / "kept.txt").string()), "kept");
    EXPECT_EQ(testsupport::readFile((tmp / ".look.alike.tmp-0123456789abcdef").string()), "a user's");
    EXPECT_EQ(stagedBelow(docs), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(docs / "big.bin"));
}

// A mail's Send ended by SIGKILL right after each of its writes in turn
// (MORDAX_CRASH_AT arms the N-th write's crash point), in the real process:
// no "Outbox/N" is ever half written, and the next start removes what the
// kill left; the run that is not cut writes the whole mail.
TEST(InterruptedMail, ASendEndedAtAnyWriteLeavesNoOutboxFolderAfterTheNextStart)
{
    int ends = 0;
    bool ranThrough = false;
    for (int n = 1; n < 20 && !ranThrough; ++n) {
        SCOPED_TRACE("end at write " + std::to_string(n));
        testsupport::TempDir home;
        const fs::path docs = fs::path(home.path()) / "Documents";
        const fs::path outbox = fs::path(home.path()) / "Outbox";
        fs::create_directories(docs);
        const std::string payload = testsupport::randomBytes(1 << 20, 57);
        std::ofstream(docs / "a.bin", std::ios::binary) << payload;
        std::ofstream(docs / "b.txt") << "bee";
        std::ofstream(home.path() + "/send") << "tap Local\nwaitfor b.txt\nbutton Edit\ntap a.bin\ntap b.txt\n"
                                                "button Email\nwaitfor Send\nbutton Send\nwaitgone (Preparing...)\nwaitgone Send\nquit\n";
        std::vector<std::string> send{"/usr/bin/env", "MORDAX_CRASH_AT=" + std::to_string(n)};
        for (auto &arg : testsupport::browsersScriptArgv(home.path(), home.path() + "/send", {"--idiom", "iphone"}))
            send.push_back(arg);
        auto run = testsupport::runProgramCollecting(send);
        if (run.exitCode == 0) {
            ranThrough = true;
        } else {
            ASSERT_EQ(run.exitCode, -1) << run.out << run.err; // ended by the signal
            ++ends;
        }
        std::ofstream(home.path() + "/next") << "tap Local\nwaitfor b.txt\nquit\n";
        auto next = testsupport::runProgramCollecting(
            testsupport::browsersScriptArgv(home.path(), home.path() + "/next", {"--idiom", "iphone"}));
        EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
        EXPECT_EQ(stagedBelow(outbox), std::vector<std::string>{});
        if (!ranThrough) {
            EXPECT_FALSE(fs::exists(outbox / "1")) << "a cut-off mail took a number";
        } else {
            EXPECT_EQ(testsupport::readFile((outbox / "1/a.bin").string()), payload);
            EXPECT_EQ(testsupport::readFile((outbox / "1/b.txt").string()), "bee");
            EXPECT_TRUE(fs::exists(outbox / "1/message.txt"));
        }
    }
    EXPECT_TRUE(ranThrough);
    EXPECT_GE(ends, 3); // each attachment and the message
}

} // namespace

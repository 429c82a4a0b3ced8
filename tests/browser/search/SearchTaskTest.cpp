/*
 * Runs the search task, and the command-line program for searching, over real temporary trees. For
 * most task tests a helper starts one walk and runs the main loop until the batch that ends it;
 * the tests then flatten the batches into sets, as the order of hits is left open. The
 * cancellation test starts its task itself, because it has to act from inside the callback. The
 * program's tests read its printed lines and exit status instead.
 */
#include "browser/SearchTask.h"

#include "platform/dispatch/MainLoop.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/common/TestFiles.h"
#include "tests/support/servers/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <set>

using testsupport::TempDir;
using testsupport::writeTree;

namespace {

// Runs one task over root for key and collects its batches until the last.
struct Run {
    // Kept in order of arrival, including the last one, which may be empty.
    std::vector<KQMetadataList> batches;
    bool done = false;
};

// The end is read from the batch sizes: a batch as large as expected means more will follow, a
// smaller one is the last. Three hits come as 1, 2 and 0, and the 0, being less than 4, sets done.
// A null hitsIn leaves no folder out. If the time runs out, the expectation fails and the run is
// returned as far as it got.
std::shared_ptr<Run> search(const std::string &root, const std::string &key, SearchTask::FolderFilter hitsIn = nullptr)
{
    auto run = std::make_shared<Run>();
    // Held here until the loop below is over, because a released task delivers nothing more.
    auto task = std::make_shared<SearchTask>();
    size_t expected = 1;
    task->startSearchFromPath(
        root, key,
        [run, &expected](const KQMetadataList &batch) {
            run->batches.push_back(batch);
            if (batch.size() < expected)
                run->done = true;
            // Follows the task's own growth: 1, 2, 4 and so on up to kMaxBatch, where it stays.
            expected = std::min(expected * 2, SearchTask::kMaxBatch);
        },
        std::move(hitsIn));
    EXPECT_TRUE(platform::MainLoop::runUntil([&] { return run->done; }, 120));
    return run;
}

// Cuts the root and the slash after it, so root must come without a trailing slash: "/x/root/a/b"
// under "/x/root" gives "a/b".
std::set<std::string> paths(const Run &run, const std::string &root)
{
    std::set<std::string> out;
    for (const auto &batch : run.batches)
        for (const auto &hit : batch)
            out.insert(hit->path.substr(root.size() + 1));
    return out;
}

TEST(SearchTask, BatchesDoubleUpTo256ThenTheLastDeliveryEndsTheWalk)
{
    TempDir tmp;
    // The remainders by 7 and 3 spread the files over 21 folders, none of which has the key in its
    // own name.
    for (int i = 0; i < 1000; i++)
        tmp.write("tree/d" + std::to_string(i % 7) + "/sub" + std::to_string(i % 3) + "/report-" + std::to_string(i), "");
    tmp.write("tree/unrelated.txt", "");
    auto run = search(tmp.file("tree"), "REPORT");
    std::vector<size_t> sizes;
    for (const auto &batch : run->batches)
        sizes.push_back(batch.size());
    // The first eight batches hold 255 hits and the two full ones 512, together 767; the 233 left
    // are fewer than 256 and so end the walk without an extra empty batch.
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 2, 4, 8, 16, 32, 64, 128, 256, 256, 233}));
    // A set of 1000 paths out of 1000 hits shows that no file was reported twice.
    EXPECT_EQ(paths(*run, tmp.file("tree")).size(), 1000u);
}

TEST(SearchTask, FindsFoldersFilesAndCaseFoldedNamesButNothingHiddenOrBehindALink)
{
    TempDir tmp;
    writeTree(tmp.file("root"), {{"Reports/q1.txt", "12345"},
                                 {"Reports/deep/Rep-notes.txt", ""},
                                 {".hidden/report.txt", ""},
                                 {".rep-dotfile", ""},
                                 {"Äpfel-rep.txt", ""},
                                 {"äpfel.txt", ""},
                                 {"outside/rep-behind-link.txt", ""},
                                 {"rep-link", "<link>" + tmp.file("root/outside")}});
    auto run = search(tmp.file("root"), "rep");
    // The link is a hit by its own name, but the file it leads to appears just once, under its
    // real folder "outside".
    EXPECT_EQ(paths(*run, tmp.file("root")),
              (std::set<std::string>{"Reports", "Reports/deep/Rep-notes.txt", "Äpfel-rep.txt", "rep-link",
                                     "outside/rep-behind-link.txt"}));
    auto umlaut = search(tmp.file("root"), "Ä");
    EXPECT_EQ(paths(*umlaut, tmp.file("root")), (std::set<std::string>{"Äpfel-rep.txt", "äpfel.txt"}));
    // A root that does not exist still gets its closing delivery, one empty batch, so a caller
    // waiting for the end is not left hanging.
    auto none = search(tmp.file("root/missing"), "rep");
    ASSERT_EQ(none->batches.size(), 1u);
    EXPECT_TRUE(none->batches[0].empty());
}

// The filter decides whether a folder's direct entries may be hits, not whether the walk enters
// it. It gets the folder's full path without a trailing slash, as the comparisons here rely on.
TEST(SearchTask, AFolderLeftOutGivesNoHitsOfItsOwnButIsWalkedThrough)
{
    TempDir tmp;
    writeTree(tmp.file("root"), {{"Here/a-rep.txt", ""},
                                 {"Here/rep-sub/deep-rep.txt", ""},
                                 {"Here/sub/rep2.txt", ""},
                                 {"Other/rep-o.txt", ""},
                                 {"rep-top.txt", ""}});
    const std::string here = tmp.file("root/Here");
    auto run = search(tmp.file("root"), "rep", [here](const std::string &folder) { return folder != here; });
    // "Here/rep-sub" is an entry of the folder left out; what lies inside it
    // is found.
    EXPECT_EQ(paths(*run, tmp.file("root")),
              (std::set<std::string>{"Here/rep-sub/deep-rep.txt", "Here/sub/rep2.txt", "Other/rep-o.txt", "rep-top.txt"}));
    // Leaving out the root keeps everything below it.
    auto below = search(tmp.file("root"), "rep", [&](const std::string &folder) { return folder != tmp.file("root"); });
    // Of the root's own entries only rep-top.txt matches the key, so it is the one hit that drops
    // out.
    EXPECT_EQ(paths(*below, tmp.file("root")),
              (std::set<std::string>{"Here/a-rep.txt", "Here/rep-sub", "Here/rep-sub/deep-rep.txt", "Here/sub/rep2.txt",
                                     "Other/rep-o.txt"}));
}

TEST(SearchTask, AHitDescribesItsItem)
{
    TempDir tmp;
    tmp.write("a/Report.PDF", "12345");
    tmp.mkdir("a/Reports");
    auto run = search(tmp.file("a"), "report");
    std::map<std::string, KQMetadataPtr> byName;
    for (const auto &batch : run->batches)
        for (const auto &hit : batch)
            byName[hit->name] = hit;
    ASSERT_EQ(byName.size(), 2u);
    const auto &file = byName["Report.PDF"];
    EXPECT_EQ(file->path, tmp.file("a/Report.PDF"));
    EXPECT_EQ(file->localPath, file->path);
    // The extension comes without its dot and in the case of the file name, although the search
    // itself ignores case.
    EXPECT_EQ(file->fileExtension, "PDF");
    EXPECT_EQ(file->fileSizeInBytes, 5u);
    EXPECT_FALSE(file->isDir);
    EXPECT_TRUE(file->isLocalFile);
    EXPECT_TRUE(file->timestamp.has_value());
    EXPECT_TRUE(byName["Reports"]->isDir);
}

// Uncancelled, 600 hits would take ten batches: eight from 1 to 128, one of 256 and a last one of
// 89. A count that stays at 2 therefore shows that the walk was cut short, by the flag in one
// round and by dropping the task in the other.
TEST(SearchTask, NoBatchArrivesAfterACancelOrARelease)
{
    TempDir tmp;
    for (int i = 0; i < 600; i++)
        tmp.write("t/f" + std::to_string(i / 50) + "/hit" + std::to_string(i), "");
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "cancelled");
        auto task = std::make_shared<SearchTask>();
        auto sentinel = std::make_shared<int>(0); // lives as long as the walk holds its target
        std::weak_ptr<int> walkAlive = sentinel;
        int batches = 0;
        // Takes task by reference, so that reset() inside the callback drops the test's own
        // pointer and the callback does not keep the task alive. The sentinel is copied, which
        // ties its life to the callback's.
        task->startSearchFromPath(tmp.file("t"), "hit", [&, sentinel](const KQMetadataList &) {
            batches++;
            if (batches == 2) {
                if (release)
                    task.reset();
                else
                    task->setCancelled(true);
            }
        });
        // From here on just the callback holds the sentinel; when the weak pointer expires, the
        // callback is gone and the count can no longer change.
        sentinel.reset();
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return walkAlive.expired(); }, 120));
        EXPECT_EQ(batches, 2);
    }
}

TEST(SearchToolTest, PrintsHitsInBatchesThenDone)
{
    TempDir tmp;
    writeTree(tmp.file("r"), {{"a-key", ""}, {"s/b-KEY", ""}, {"s/c-key", ""}, {"s/other", ""}});
    std::string output;
    ASSERT_EQ(testsupport::runProgram({SEARCH_TOOL, "--batches", tmp.file("r"), "key"}, {}, &output), 0);
    // Three hits: a batch of one, a batch of two, then the empty last one.
    std::vector<std::string> lines;
    for (size_t at = 0; at < output.size();) {
        size_t nl = output.find('\n', at);
        lines.push_back(output.substr(at, nl - at));
        at = nl + 1;
    }
    // Three batch headings, three hits and "done" make seven lines.
    ASSERT_EQ(lines.size(), 7u) << output;
    EXPECT_EQ(lines[0], "# batch 1");
    EXPECT_EQ(lines[2], "# batch 2");
    EXPECT_EQ(lines[5], "# batch 3");
    EXPECT_EQ(lines[6], "done");
    // The hits stand between the headings, at 1, 3 and 4; they are compared as a set because their
    // order is not fixed.
    std::set<std::string> hits{lines[1], lines[3], lines[4]};
    EXPECT_EQ(hits, (std::set<std::string>{tmp.file("r/a-key"), tmp.file("r/s/b-KEY"), tmp.file("r/s/c-key")}));

    // Without --batches no headings are printed, so a search that finds nothing leaves "done"
    // alone and still exits with 0.
    ASSERT_EQ(testsupport::runProgram({SEARCH_TOOL, tmp.file("r"), "zzz"}, {}, &output), 0);
    EXPECT_EQ(output, "done\n");
    // A missing key, or an option with nothing after it, is a usage error with status 2.
    EXPECT_EQ(testsupport::runProgram({SEARCH_TOOL, tmp.file("r")}, {}, &output), 2);
    EXPECT_EQ(testsupport::runProgram({SEARCH_TOOL, "--batches"}, {}, &output), 2);
}

TEST(SearchToolTest, NamesAndKeysCompareInOneNormalForm)
{
    // "é" as one character (composed) and as "e" with a combining acute
    // accent (decomposed, as some systems store names); likewise "Å".
    const std::string composedCafe = "caf\u00e9";
    const std::string decomposedCafe = "cafe\u0301";
    TempDir tmp;
    writeTree(tmp.file("r"), {{decomposedCafe + " menu.txt", ""},
                              {"s/" + composedCafe + " bill.txt", ""},
                              {"s/A\u030angstr\u00f6m.txt", ""},
                              {"cafeteria.txt", ""}});
    struct Case {
        std::string key;
        std::set<std::string> hits;
    };
    // Keys are matched in either form and any case, while the expected paths keep the spelling
    // stored on disk. The bytes of "cafe" also begin the decomposed "café", so a plain byte search
    // would wrongly report the menu file for that key.
    const Case cases[] = {
        {composedCafe, {tmp.file("r/" + decomposedCafe + " menu.txt"), tmp.file("r/s/" + composedCafe + " bill.txt")}},
        {decomposedCafe, {tmp.file("r/" + decomposedCafe + " menu.txt"), tmp.file("r/s/" + composedCafe + " bill.txt")}},
        {"CAF\u00c9", {tmp.file("r/" + decomposedCafe + " menu.txt"), tmp.file("r/s/" + composedCafe + " bill.txt")}},
        // An accented letter is not its bare letter.
        {"cafe", {tmp.file("r/cafeteria.txt")}},
        {"\u00e5ngstr", {tmp.file("r/s/A\u030angstr\u00f6m.txt")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        std::string output;
        ASSERT_EQ(testsupport::runProgram({SEARCH_TOOL, tmp.file("r"), c.key}, {}, &output), 0);
        std::set<std::string> hits;
        for (size_t at = 0; at < output.size();) {
            size_t nl = output.find('\n', at);
            std::string line = output.substr(at, nl - at);
            // The closing line is no hit and is left out of the set; its presence is checked
            // separately below.
            if (line != "done")
                hits.insert(line);
            at = nl + 1;
        }
        EXPECT_EQ(hits, c.hits) << output;
        EXPECT_NE(output.find("done\n"), std::string::npos) << output;
    }
}

} // namespace

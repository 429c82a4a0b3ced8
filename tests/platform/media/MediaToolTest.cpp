// media-tool, the players on the command line: what probe prints, what play
// prints and writes, and its exit status for each outcome.
#include "tests/support/common/Programs.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The path comes from a macro set by the build. The tests run the built tool as a separate process
// and judge it only by its exit status, its output and the files it writes.
const std::string kTool = MEDIA_TOOL_PATH;

TEST(MediaTool, ProbePrintsTheFactsOrAnError)
{
    testsupport::TempDir dir;
    std::string tone = mediatest::makeTone(dir.file("tone.mp3"), 2.5, "Morning", "Choir");
    auto result = testsupport::runProgramCollecting({kTool, "probe", tone});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It is fatal because the next check skips nine characters, the length of "duration ", to
    // reach the number.
    ASSERT_EQ(result.out.rfind("duration ", 0), 0u) << result.out;
    EXPECT_NEAR(std::strtod(result.out.c_str() + 9, nullptr), mediatest::ffprobeDuration(tone), 0.05);
    // Everything after the first line is compared as a whole, which fixes the order of the facts
    // and rules out extra lines. The duration stays out of it because it only has to be near
    // ffprobe's.
    EXPECT_EQ(result.out.substr(result.out.find('\n') + 1), "audio yes\nvideo no\ntitle Morning\nartist Choir\nartwork no\n");

    std::string covered = mediatest::makeMp3WithCover(dir.file("covered.mp3"), 1);
    result = testsupport::runProgramCollecting({kTool, "probe", covered});
    // The newline on both sides makes this match a complete line.
    EXPECT_NE(result.out.find("\nartwork yes\n"), std::string::npos) << result.out;

    std::string movie = mediatest::makeMovie(dir.file("movie.mp4"), 1, false);
    result = testsupport::runProgramCollecting({kTool, "probe", movie});
    EXPECT_NE(result.out.find("audio no\nvideo yes\n"), std::string::npos) << result.out;

    for (const std::string &bad : {dir.write("text.mp4", "text\n"), dir.write("empty.mp3", "")}) {
        result = testsupport::runProgramCollecting({kTool, "probe", bad});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out.rfind("error ", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "") << "the libraries' own messages stay quiet";
    }
}

TEST(MediaTool, PlayPrintsLoadStatesSecondsAndTheFinishAndWritesTheAudio)
{
    testsupport::TempDir dir;
    std::string tone = mediatest::makeTone(dir.file("tone.ogg"), 3.4);
    std::string wav = dir.file("out.wav");
    // The tone lasts 3.4 seconds, so whole seconds 1, 2 and 3 are passed and no fourth position
    // may appear.
    auto result = testsupport::runProgramCollecting({kTool, "play", tone, "--wav", wav, "--speed", "0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "loadstate 1\nloadstate 3\nposition 1\nposition 2\nposition 3\nfinished 0\n");
    EXPECT_NEAR(double(mediatest::wavFrames(wav)), double(mediatest::ffmpegFrames(tone)),
                double(mediatest::kFrameTolerance));

    // Starting at 2 leaves 3 as the only whole second still to pass. The WAV path is used again,
    // so the count below also shows that this run replaced the earlier audio: it expects 2 * 44100
    // = 88200 frames fewer than the whole tone.
    result = testsupport::runProgramCollecting({kTool, "play", tone, "--wav", wav, "--seek", "2", "--speed", "1000"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "loadstate 1\nloadstate 3\nposition 3\nfinished 0\n");
    EXPECT_NEAR(double(mediatest::wavFrames(wav)), double(mediatest::ffmpegFrames(tone)) - 2 * 44100,
                double(mediatest::kFrameTolerance));
}

TEST(MediaTool, ExitsOneWhenItCannotOpenAndTwoWhenNothingDecodes)
{
    testsupport::TempDir dir;
    std::string junk = mediatest::makeTone(dir.file("junk.m4a"), 2);
    mediatest::scrambleMediaData(junk);
    struct Case {
        std::vector<std::string> argv;
        int exitCode;
        std::string lastLine;
    };
    // Status 1 is for a file that does not open, 2 for one that opens but yields nothing, and 64
    // for a command line the tool does not accept: a speed that is no number, a missing file name
    // or an unknown command. An empty last line means the output is not checked.
    const std::vector<Case> cases = {
        {{kTool, "play", dir.write("text.mp4", "hello\n"), "--speed", "0"}, 1, "finished 1\n"},
        {{kTool, "play", dir.write("empty.mp3", ""), "--speed", "0"}, 1, "finished 1\n"},
        {{kTool, "play", junk, "--speed", "0"}, 2, "finished 1\n"},
        {{kTool, "play", junk, "--speed", "fast"}, 64, ""},
        {{kTool, "play"}, 64, ""},
        {{kTool, "record", junk}, 64, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv.back());
        auto result = testsupport::runProgramCollecting(c.argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        if (!c.lastLine.empty()) {
            // Without this check the unsigned subtraction below would wrap on a shorter output,
            // and substr would throw instead of reporting a failure.
            ASSERT_GE(result.out.size(), c.lastLine.size());
            EXPECT_EQ(result.out.substr(result.out.size() - c.lastLine.size()), c.lastLine) << result.out;
            EXPECT_NE(result.out.find("error "), std::string::npos) << result.out;
        }
    }
}

} // namespace

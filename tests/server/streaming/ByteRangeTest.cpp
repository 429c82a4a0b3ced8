// The byte-range rules: how a Range header reads, and what a request for a
// range of a file of a given size is answered with.
#include "platform/net/HttpServer.h"
#include "server/WebServerWrapperResponse.h"

#include <gtest/gtest.h>

using platform::net::HttpByteRange;
using platform::net::kHttpRangeNotFound;
using platform::net::parseHttpRange;

namespace {

// Marks an absent value: as location it means no start was given, as length it means up to the
// end. {N, 0} is no usable range.
constexpr uint64_t N = kHttpRangeNotFound;

struct RangeCase {
    const char *header;
    HttpByteRange expected;
};

TEST(HttpRangeHeader, ReadsEachFormByTheRules)
{
    // The second number is a length, not an end: 100-199 covers both ends, so 199 - 100 + 1 = 100.
    // Malformed headers give the same {N, 0} as no header, and the plan table below answers that
    // with the whole file.
    const RangeCase cases[] = {
        {"", {N, 0}},
        {"bytes=100-199", {100, 100}},
        {"bytes=0-0", {0, 1}},
        {"bytes=100-", {100, N}},
        {"bytes=200-100", {200, N}}, // end below start: from start on
        {"bytes=-500", {N, 500}},
        {"bytes=-0", {N, 0}},
        {"BYTES=5-9", {5, 5}},
        {" bytes = 5 - 9 ", {5, 5}},
        {"bytes=0-99,200-299", {N, 0}}, // several ranges
        {"items=0-10", {N, 0}},         // other units
        {"bytes=abc-10", {N, 0}},
        {"bytes=10-x", {N, 0}},
        {"bytes=-", {N, 0}},
        {"bytes=1-2-3", {N, 0}},
        {"bytes", {N, 0}},
        {"bytes=+5-9", {N, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(parseHttpRange(c.header), c.expected);
    }
}

TEST(HttpRangeHeader, HugeNumbersNeverOverflowOrReadAsMissing)
{
    // The whole 64-bit span: its length does not fit, so it reads as "up to
    // the end" without wrapping to a tiny or empty range.
    auto whole = parseHttpRange("bytes=0-18446744073709551615");
    EXPECT_EQ(whole.location, 0u);
    EXPECT_TRUE(whole.hasLength());
    // 0 to 2^64 - 1 holds 2^64 bytes, which would wrap to 0; N - 1 is the largest length that
    // doesn't read as the mark.
    EXPECT_EQ(whole.length, N - 1);

    // Digits past 64 bits saturate.
    auto beyond = parseHttpRange("bytes=0-99999999999999999999999");
    EXPECT_EQ(beyond.length, N - 1);

    // A start equal to the mark still is a start (past any file), not "none".
    auto atMark = parseHttpRange("bytes=18000000000000000000-");
    // The header's number equals N itself, so the parser steps down to N - 1; kept as it was, it
    // would look like a request with no start.
    EXPECT_TRUE(atMark.hasLocation());
    EXPECT_EQ(atMark.location, N - 1);
    EXPECT_FALSE(atMark.hasLength());

    auto suffix = parseHttpRange("bytes=-99999999999999999999999");
    EXPECT_FALSE(suffix.hasLocation());
    EXPECT_EQ(suffix.length, N - 1);
}

// The expected plan reads as status, first byte, byte count and Content-Range value.
struct PlanCase {
    const char *name;
    HttpByteRange range;
    uint64_t size;
    StreamRangePlan expected;
};

TEST(StreamRangePlan, AnswersEachRequestWithAnHonestHead)
{
    // A length past the end is cut: {900, 500} of 1000 bytes keeps 1000 - 900 = 100. A suffix
    // counts back from the end, 1000 - 500 = 500, and stops at byte 0 when it is longer than the
    // file. A start at or past the size gives 416 with the size alone. In the huge row, start plus
    // open-ended length would pass 64 bits, so a sum of the two can't be compared with the size.
    const PlanCase cases[] = {
        {"no range: whole file", {N, 0}, 1000, {200, 0, 1000, "bytes 0-999/1000"}},
        {"no range, empty file", {N, 0}, 0, {200, 0, 0, ""}},
        {"open-ended", {100, N}, 1000, {206, 100, 900, "bytes 100-999/1000"}},
        {"closed", {100, 100}, 1000, {206, 100, 100, "bytes 100-199/1000"}},
        {"first byte", {0, 1}, 1000, {206, 0, 1, "bytes 0-0/1000"}},
        {"last byte", {999, 1}, 1000, {206, 999, 1, "bytes 999-999/1000"}},
        {"end past the file is clamped", {900, 500}, 1000, {206, 900, 100, "bytes 900-999/1000"}},
        {"end far past the file", {0, N - 1}, 1000, {206, 0, 1000, "bytes 0-999/1000"}},
        {"suffix", {N, 500}, 1000, {206, 500, 500, "bytes 500-999/1000"}},
        {"suffix longer than the file", {N, 5000}, 1000, {206, 0, 1000, "bytes 0-999/1000"}},
        {"start at the end", {1000, N}, 1000, {416, 0, 0, "bytes */1000"}},
        {"start past the end", {5000, 10}, 1000, {416, 0, 0, "bytes */1000"}},
        {"start far past the end", {N - 1, N}, 1000, {416, 0, 0, "bytes */1000"}},
        {"range of an empty file", {0, N}, 0, {416, 0, 0, "bytes */0"}},
        {"closed range of an empty file", {0, 10}, 0, {416, 0, 0, "bytes */0"}},
        {"suffix of an empty file", {N, 10}, 0, {416, 0, 0, "bytes */0"}},
        {"huge file", {N - 10, N}, N - 5, {206, N - 10, 5, "bytes 17999999999999999990-17999999999999999994/17999999999999999995"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WebServerWrapperResponse::planForRange(c.range, c.size), c.expected);
    }
}

TEST(StreamContentType, Mp4InAnyCaseIsVideoElseOctetStream)
{
    // Only the end of the whole path counts, with its dot: "mp4" alone, a .mp4 before .zip and a
    // folder named folder.mp4 all stay octet-stream.
    const std::pair<const char *, const char *> cases[] = {
        {"ftp://h/music/clip.mp4", "video/mp4"},
        {"ftp://h/CLIP.MP4", "video/mp4"},
        {"ftp://h/a.Mp4", "video/mp4"},
        {"ftp://h/song.mp3", "application/octet-stream"},
        {"ftp://h/mp4", "application/octet-stream"},
        {"ftp://h/archive.mp4.zip", "application/octet-stream"},
        {"ftp://h/folder.mp4/file", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto &[path, type] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(WebServerWrapperResponse::contentTypeForPath(path), type);
    }
}

} // namespace

// The streaming server's Range header against files of fixed sizes: every
// answer stays inside the file and says so in its Content-Range.
#include "FuzzKit.h"

#include "platform/net/HttpServer.h"
#include "server/WebServerWrapperResponse.h"

#include <limits>

namespace {

// Both ends are inclusive: the whole of a 1000-byte file is "bytes 0-999/1000".
std::string bytesText(uint64_t first, uint64_t last, uint64_t size)
{
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The empty file has no last byte, 2^40 does not fit in 32 bits, and the last size lies so
    // near the top of uint64_t that a careless sum of start and length wraps.
    static const uint64_t sizes[] = {0, 1, 2, 1000, 1597438, 1ULL << 40, std::numeric_limits<uint64_t>::max() - 1};
    const std::string header(fuzzkit::text(data, size));
    const auto range = platform::net::parseHttpRange(header);
    for (uint64_t fileSize : sizes) {
        const StreamRangePlan plan = WebServerWrapperResponse::planForRange(range, fileSize);
        switch (plan.status) {
        case 200:
            fuzzkit::check(plan.start == 0 && plan.length == fileSize, "a whole-file answer is not the file", header);
            // For an empty file fileSize - 1 would wrap to the largest number, so no Content-Range
            // is expected there.
            fuzzkit::check(plan.contentRange == (fileSize ? bytesText(0, fileSize - 1, fileSize) : std::string()),
                           "a whole-file answer names another range", plan.contentRange);
            break;
        case 206:
            // Written as a subtraction because start + length could wrap for the largest size. The
            // test of start before it keeps the subtraction from going below zero, and length > 0
            // does the same for the last byte computed next.
            fuzzkit::check(plan.length > 0 && plan.start < fileSize && plan.length <= fileSize - plan.start,
                           "a partial answer lies outside the file", header);
            fuzzkit::check(plan.contentRange == bytesText(plan.start, plan.start + plan.length - 1, fileSize),
                           "a partial answer names another range", plan.contentRange);
            break;
        case 416:
            fuzzkit::check(plan.length == 0 && plan.contentRange == "bytes */" + std::to_string(fileSize),
                           "a refused range still sends bytes", header);
            break;
        default:
            fuzzkit::fail("a range answer with an unknown status", header);
        }
    }
    return 0;
}

/*
 * The constructor turns the requested range and the file size into a plan and writes the whole
 * head from it before a byte is read. open() then loads the plan's start and length into position_
 * and leftbytes_, and readChunk() moves both along until nothing is left or a read brings nothing.
 * The reader pointer is shared with cancellation under a mutex, and taking it away is how close()
 * and setCancelled() prevent further reads.
 */
#include "server/WebServerWrapperResponse.h"

#include <algorithm>
#include <cctype>

using platform::net::HttpByteRange;
using platform::net::kHttpRangeNotFound;

namespace {

std::string contentRange(uint64_t first, uint64_t last, uint64_t size)
{
    // last is inclusive: the first 500 bytes of a 1000-byte file give "bytes 0-499/1000".
    return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

} // namespace

std::shared_ptr<WebServerWrapperResponse> WebServerWrapperResponse::responseWithServerInfoMetaRange(
    ServerInfoPtr serverInfo, KQMetadataPtr metadata, HttpByteRange range, const StreamReaderFactory &factory)
{
    return std::make_shared<WebServerWrapperResponse>(std::move(serverInfo), std::move(metadata), range, factory);
}

WebServerWrapperResponse::WebServerWrapperResponse(ServerInfoPtr serverInfo, KQMetadataPtr metadata,
                                                   HttpByteRange range, const StreamReaderFactory &factory)
    : serverInfo_(std::move(serverInfo)), metadata_(std::move(metadata)), range_(range)
{
    // Missing metadata counts as an empty file, and no reader is made for it, so open() fails
    // unless the plan is a 416.
    const uint64_t size = metadata_ ? metadata_->fileSizeInBytes : 0;
    plan_ = planForRange(range_, size);
    if (factory && serverInfo_ && metadata_)
        reader_ = factory(serverInfo_, metadata_);

    setContentType(contentTypeForPath(metadata_ ? metadata_->path : std::string()));
    addHeader("Accept-Ranges", "bytes");
    if (!plan_.contentRange.empty())
        addHeader("Content-Range", plan_.contentRange);
    setStatus(plan_.status);
    if (plan_.status == 416)
        setContentLength(0);
    else
        setKnownLength(plan_.length);
}

WebServerWrapperResponse::~WebServerWrapperResponse()
{
    setCancelled(true);
}

StreamRangePlan WebServerWrapperResponse::planForRange(const HttpByteRange &range, uint64_t size)
{
    StreamRangePlan plan;
    const auto unsatisfiable = [size] {
        return StreamRangePlan{416, 0, 0, "bytes */" + std::to_string(size)};
    };

    if (!range.hasLocation()) {
        if (range.length == 0 || !range.hasLength()) {
            // No range: the whole file. An empty file has no byte positions
            // to name, so it goes without Content-Range.
            plan.status = 200;
            plan.start = 0;
            plan.length = size;
            if (size > 0)
                plan.contentRange = contentRange(0, size - 1, size);
            return plan;
        }
        // bytes=-n: the last n bytes (all of them when the file is shorter).
        if (size == 0)
            return unsatisfiable();
        // The clamp also keeps the subtraction below from wrapping. For a size of 1000, n = 300
        // starts at 700 and gives "bytes 700-999/1000"; n = 5000 becomes 1000 and starts at 0.
        const uint64_t count = std::min(range.length, size);
        plan.status = 206;
        plan.start = size - count;
        plan.length = count;
        plan.contentRange = contentRange(plan.start, size - 1, size);
        return plan;
    }

    // bytes=a-b or bytes=a-: nothing to send when a is not inside the file.
    if (range.location >= size)
        return unsatisfiable();
    const uint64_t available = size - range.location; // >= 1
    // Lengths are compared rather than end positions, so a huge length cannot overflow. With size
    // 1000, location 900 and length 600, available is 100 and the answer is "bytes 900-999/1000".
    // A zero length here means up to the end.
    uint64_t count = available;
    if (range.hasLength() && range.length > 0 && range.length < available)
        count = range.length;
    plan.status = 206;
    plan.start = range.location;
    plan.length = count;
    plan.contentRange = contentRange(plan.start, plan.start + count - 1, size);
    return plan;
}

std::string WebServerWrapperResponse::contentTypeForPath(const std::string &path)
{
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension, so ".mp4" alone is not a video.
    if (dot != std::string::npos && dot > 0) {
        std::string extension = name.substr(dot + 1);
        for (auto &c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension == "mp4")
            return "video/mp4";
    }
    return "application/octet-stream";
}

void WebServerWrapperResponse::setCancelled(bool cancelled)
{
    // The flag goes up before the reader is taken, so a chunk that starts in between already
    // fails. Passing false just lowers the flag; a reader let go earlier does not come back.
    cancelled_ = cancelled;
    if (!cancelled)
        return;
    StreamReaderPtr reader;
    {
        std::lock_guard lock(readerMutex_);
        // The pointer is moved out under the lock and cancelled after it, so the body steps don't
        // wait on the mutex while cancel() runs.
        reader = std::move(reader_);
        reader_.reset();
    }
    if (reader)
        reader->cancel();
}

StreamReaderPtr WebServerWrapperResponse::currentReader() const
{
    // The returned copy keeps the reader alive through a running read even if another thread
    // clears the member meanwhile.
    std::lock_guard lock(readerMutex_);
    return reader_;
}

bool WebServerWrapperResponse::open()
{
    if (cancelled_)
        return false;
    if (plan_.status == 416) {
        leftbytes_ = 0; // nothing to read: the head says it all
        return true;
    }
    if (!currentReader())
        return false;
    position_ = plan_.start;
    leftbytes_ = plan_.length;
    return true;
}

platform::net::HttpResponse::BodyRead WebServerWrapperResponse::readChunk(const ChunkSink &sink)
{
    uint64_t left = leftbytes_;
    if (left == 0)
        return BodyRead::End;
    if (cancelled_)
        return BodyRead::Failed;
    StreamReaderPtr reader = currentReader();
    if (!reader)
        return BodyRead::Failed;

    const uint32_t wanted = uint32_t(std::min<uint64_t>(left, kStreamChunkLength));
    uint64_t given = 0;
    reader->read(position_, wanted, [&](std::string_view bytes) {
        // Never more than asked: the head promised an exact range.
        if (given >= wanted)
            return;
        // With 100 bytes wanted and blocks of 60 arriving, the second is cut to 40 and a third is
        // ignored.
        bytes = bytes.substr(0, size_t(wanted - given));
        given += bytes.size();
        sink(bytes);
    });
    position_ += given;
    leftbytes_ = left - given;
    if (given == 0)
        return BodyRead::Failed; // failed, cancelled, or the file ended early
    if (leftbytes_ == 0)
        return BodyRead::End;
    // A short read is followed by another for the rest; one that then brings
    // nothing ends the answer truncated.
    return BodyRead::More;
}

void WebServerWrapperResponse::close()
{
    {
        std::lock_guard lock(readerMutex_);
        reader_.reset();
    }
    // The handler is taken out before it runs, so a second close() finds none. It may drop a
    // reference to this answer, so no member is touched after the call.
    if (auto handler = std::move(closeHandler_)) {
        closeHandler_ = nullptr;
        handler(this);
    }
}

void WebServerWrapperResponse::cancel()
{
    setCancelled(true);
}

/*
 * Reads and writes zip archives through minizip and turns its error codes into ZipException. For
 * reading, minizip walks the directory through the reader callbacks, while directory records and
 * the data of entries opened without a password are read here directly from the same opened file.
 * The reading cursor lives in minizip: the goTo and locate calls move it, and the info and open
 * calls work on the entry it stands on. For writing, an entry is opened, filled and finished
 * through its ZipWriteStream before the next one is opened, and closing the archive writes the
 * directory.
 */
#include "browser/ZipFile.h"

#include "browser/ArchiveEntryNames.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "util/NSString+UtilityExtensions.h"

#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <zlib.h>

// Where a read stream gets its bytes; the stream owns one source and does not know whether minizip
// or the direct reader is behind it.
struct ZipReadStream::Source {
    virtual ~Source() = default;
    // Up to length bytes; the count, 0 at the end, negative on an error.
    virtual int read(char *buffer, unsigned length) = 0;
    // UNZ_OK, or UNZ_CRCERROR when the whole entry was read and its CRC-32
    // does not match.
    virtual int close() = 0;
};

namespace {

unzFile U(void *p) { return static_cast<unzFile>(p); }
zipFile Z(void *p) { return static_cast<zipFile>(p); }

// Zip times carry no zone, so the fields are taken as local time, matching what fillZipDate
// stores.
platform::Date dateFromFields(const tm_unz &t)
{
    std::tm fields{};
    // Takes a full year as well as one counted from 1900: 2024 and 124 both give 124.
    fields.tm_year = int(t.tm_year) >= 1900 ? int(t.tm_year) - 1900 : int(t.tm_year);
    fields.tm_mon = int(t.tm_mon); // stored 0-based, as struct tm wants it
    fields.tm_mday = int(t.tm_mday);
    fields.tm_hour = int(t.tm_hour);
    fields.tm_min = int(t.tm_min);
    fields.tm_sec = int(t.tm_sec);
    // -1 lets mktime work out whether daylight saving applied on that date; a fixed 0 would shift
    // summer times by an hour.
    fields.tm_isdst = -1;
    return platform::dateFromUnixTime(double(std::mktime(&fields)));
}

void fillZipDate(zip_fileinfo &info, platform::Date date)
{
    std::time_t unix = std::time_t(platform::unixTimeFromDate(date));
    std::tm local{};
    localtime_r(&unix, &local);
    info.tmz_date.tm_sec = uInt(local.tm_sec);
    info.tmz_date.tm_min = uInt(local.tm_min);
    info.tmz_date.tm_hour = uInt(local.tm_hour);
    info.tmz_date.tm_mday = uInt(local.tm_mday);
    info.tmz_date.tm_mon = uInt(local.tm_mon);
    // struct tm counts years from 1900, so 124 goes out as 2024.
    info.tmz_date.tm_year = uInt(local.tm_year + 1900);
}

// The archive as minizip reads it: through one window of the file kept in
// memory, so that the many small seeks and reads minizip makes (a header
// here, 16 KiB of data there) cost no system call while they stay inside
// the window, and large reads go straight into minizip's buffer.
struct ArchiveReader {
    std::unique_ptr<platform::fs::UserFile> file;
    uint64_t size = 0;
    // May lie past the end after a seek. The reads pass their own offset, so this is the position
    // minizip believes in, not one kept by the file.
    uint64_t position = 0;
    std::vector<char> window;
    uint64_t windowStart = 0;
    // How much of the window holds file data: 0 before the first fill, and less than the window's
    // size after a short read.
    size_t windowLength = 0;
    // Lets readerError tell a failed read from the end of the file, as both give minizip a short
    // count.
    bool failed = false;
};

constexpr size_t kWindow = 256 * 1024;

voidpf ZCALLBACK readerOpen(voidpf, const void *filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
        return nullptr;
    auto file = platform::fs::UserFile::open(static_cast<const char *>(filename));
    if (!file)
        return nullptr;
    // minizip carries this pointer as its opaque stream, and readerClose deletes it.
    auto *r = new ArchiveReader;
    r->size = file->size();
    r->file = std::move(file);
    // A small archive needs no more window than its own size.
    r->window.resize(size_t(std::min<uint64_t>(kWindow, r->size)));
    return r;
}

// Loops because a request can begin inside the window and run beyond it. With the window over
// bytes 0 to 262143 of a larger file, 100 bytes wanted at 262100 are served as 44 from the window,
// then a refill at 262144 gives the other 56.
uLong ZCALLBACK readerRead(voidpf, voidpf stream, void *buf, uLong size)
{
    auto *r = static_cast<ArchiveReader *>(stream);
    char *out = static_cast<char *>(buf);
    uLong done = 0;
    while (done < size) {
        uint64_t at = r->position;
        // Nothing lies past the end. minizip reads there again and again when
        // a damaged header sends it there (a loop over an extra field that
        // is not in the file), so the answer must not cost a system call.
        if (at >= r->size)
            break;
        if (at >= r->windowStart && at < r->windowStart + r->windowLength) {
            size_t offset = size_t(at - r->windowStart);
            size_t n = std::min<size_t>(r->windowLength - offset, size - done);
            std::memcpy(out + done, r->window.data() + offset, n);
            done += uLong(n);
            r->position += n;
            continue;
        }
        // The window stays valid here, since this read does not touch it. It cannot have length 0
        // at this point: an empty archive already stopped at the size check.
        if (size - done >= r->window.size()) {
            long n = r->file->readAt(at, out + done, size - done);
            if (n <= 0) {
                // A count of 0 means the file ended before the size noted at opening, which is
                // reported as a short read and not as an error.
                r->failed = n < 0;
                break;
            }
            done += uLong(n);
            r->position += uint64_t(n);
            continue;
        }
        long n = r->file->readAt(at, r->window.data(), r->window.size());
        if (n <= 0) {
            r->failed = n < 0;
            break;
        }
        r->windowStart = at;
        r->windowLength = size_t(n);
    }
    return done;
}

// Fills the write slot of the callback table; 0 bytes written tells minizip that writing failed.
uLong ZCALLBACK readerWrite(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK readerTell(voidpf, voidpf stream)
{
    return static_cast<ArchiveReader *>(stream)->position;
}

long ZCALLBACK readerSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto *r = static_cast<ArchiveReader *>(stream);
    int64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? int64_t(r->position)
                   : origin == ZLIB_FILEFUNC_SEEK_END ? int64_t(r->size)
                                                      : 0;
    // minizip passes negative offsets from the end as wrapped unsigned values.
    int64_t target = base + int64_t(offset);
    // An offset of -22 from the end of a 1000-byte file gives 978. A target before the start is
    // refused and the old position stays; one past the end is accepted, and readerRead then gives
    // nothing.
    if (target < 0)
        return -1;
    r->position = uint64_t(target);
    return 0;
}

int ZCALLBACK readerClose(voidpf, voidpf stream)
{
    delete static_cast<ArchiveReader *>(stream);
    return 0;
}

int ZCALLBACK readerError(voidpf, voidpf stream)
{
    return static_cast<ArchiveReader *>(stream)->failed ? -1 : 0;
}

// Zip numbers are little-endian. Putting them together byte by byte works at odd addresses and on
// hosts of either byte order: 50 4B gives 0x4B50.
uint16_t le16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t le32(const unsigned char *p)
{
    // The upper half is widened before the shift; as a plain 16-bit value it would become a signed
    // int, and its top bit would be shifted into the sign.
    return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16;
}

uint64_t le64(const unsigned char *p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;

// A short read counts as a failure just like an error, so a caller that checks the result does not
// parse a half-filled buffer.
bool readExactly(const platform::fs::UserFile &file, uint64_t offset, void *to, size_t length)
{
    return file.readAt(offset, static_cast<char *>(to), length) == long(length);
}

// The current entry's bytes through minizip's own reader: the way for a
// password, which minizip decrypts.
struct MinizipSource : ZipReadStream::Source {
    // Expects the entry to be open in minizip already. The handle is borrowed from the ZipFile,
    // which must stay open while this source is used.
    explicit MinizipSource(unzFile unz) : unz(unz) {}
    ~MinizipSource() override
    {
        // Reached when the stream is dropped before finishedReading; the CRC result is then
        // ignored.
        if (open)
            unzCloseCurrentFile(unz);
    }
    int read(char *buffer, unsigned length) override { return unzReadCurrentFile(unz, buffer, length); }
    int close() override
    {
        // Cleared first, so that the destructor does not close the entry a second time.
        open = false;
        return unzCloseCurrentFile(unz);
    }
    unzFile unz;
    bool open = true;
};

// The current entry's bytes read straight from the archive with 64-bit
// sizes and offsets: stored data is copied, deflated data inflated, and the
// CRC-32 of what was given is kept for the close.
struct EntrySource : ZipReadStream::Source {
    EntrySource(std::shared_ptr<platform::fs::UserFile> file, uint64_t dataStart, uint64_t compressed,
                uint64_t uncompressed, uint32_t crc, bool deflated, std::shared_ptr<std::vector<char>> input)
        : file(std::move(file)), at(dataStart), compressedLeft(compressed), uncompressedLeft(uncompressed),
          expectedCrc(crc), deflated(deflated), input(std::move(input))
    {
        // Negative window bits select raw deflate, without zlib's header and trailer, as zip
        // stores it. If this fails, inflating stays false: read then reports an error and the
        // destructor leaves z alone.
        if (deflated)
            inflating = inflateInit2(&z, -MAX_WBITS) == Z_OK;
    }
    ~EntrySource() override
    {
        if (inflating)
            inflateEnd(&z);
    }

    int read(char *buffer, unsigned length) override
    {
        // The minimum is taken in 64 bits before narrowing: with 5 GiB left and a length of 65536,
        // want is 65536. It also keeps data inflated beyond the declared size from being handed
        // out.
        unsigned want = unsigned(std::min<uint64_t>(length, uncompressedLeft));
        if (want == 0)
            return 0;
        unsigned given = 0;
        if (!deflated) {
            given = unsigned(std::min<uint64_t>(want, compressedLeft));
            if (given == 0)
                return 0; // the data ends before its declared size
            if (!readExactly(*file, at, buffer, given))
                return UNZ_ERRNO;
            at += given;
            compressedLeft -= given;
        } else {
            if (!inflating)
                return UNZ_INTERNALERROR;
            // The output is set anew for each call, while z keeps its unread input and history
            // from the call before.
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = want;
            while (z.avail_out > 0 && !streamEnded) {
                if (z.avail_in == 0) {
                    if (compressedLeft == 0)
                        break; // the data ends before its declared size
                    // Bounded by what is left of this entry, so that the bytes of the next header
                    // are not fed to inflate.
                    size_t n = size_t(std::min<uint64_t>(input->size(), compressedLeft));
                    if (!readExactly(*file, at, input->data(), n))
                        return UNZ_ERRNO;
                    at += n;
                    compressedLeft -= n;
                    z.next_in = reinterpret_cast<Bytef *>(input->data());
                    z.avail_in = uInt(n);
                }
                int r = inflate(&z, Z_SYNC_FLUSH);
                // Z_BUF_ERROR with no input left just means that more must be fetched; with input
                // left, inflate is stuck and the data is damaged. Z_NEED_DICT is positive, so it
                // becomes Z_DATA_ERROR, or the caller would take it for a byte count.
                if (r == Z_STREAM_END)
                    streamEnded = true;
                else if (r != Z_OK && r != Z_BUF_ERROR)
                    return r < 0 ? r : Z_DATA_ERROR;
                else if (r == Z_BUF_ERROR && z.avail_in > 0)
                    return Z_DATA_ERROR;
            }
            given = want - z.avail_out;
        }
        uncompressedLeft -= given;
        // Carries on from the value of the previous call, so the result does not depend on how the
        // caller splits its reads.
        crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(buffer), given));
        return int(given);
    }

    // The CRC covers the whole entry, so it is compared once every declared byte was given; an
    // entry left half read closes with UNZ_OK. An empty entry compares the starting 0 with its
    // stored CRC.
    int close() override { return uncompressedLeft == 0 && crc != expectedCrc ? UNZ_CRCERROR : UNZ_OK; }

    // Shared with the ZipFile, so this source does not depend on minizip's cursor and can read on
    // after the archive is closed.
    std::shared_ptr<platform::fs::UserFile> file;
    uint64_t at;
    uint64_t compressedLeft;
    uint64_t uncompressedLeft;
    uint32_t expectedCrc;
    uint32_t crc = 0;
    bool deflated;
    bool inflating = false;
    bool streamEnded = false;
    // Zeroed because inflateInit2 reads the allocator and input fields; null allocators mean
    // zlib's own. zlib's state points back to this struct, so the source must not be copied or
    // moved once inflating.
    z_stream z{};
    std::shared_ptr<std::vector<char>> input; // compressed bytes read ahead (deflated entries)
};

constexpr size_t kEntryInput = 256 * 1024;

} // namespace


ZipReadStream::ZipReadStream(std::unique_ptr<Source> source, std::string archive)
    : source_(std::move(source)), archive_(std::move(archive))
{
}

// Defined here, where Source is a complete type that unique_ptr can delete. A stream dropped
// unfinished is cleaned up by its source without a CRC check or an exception.
ZipReadStream::~ZipReadStream() = default;

int ZipReadStream::readDataWithBuffer(char *buffer, unsigned length)
{
    // A finished source has closed its entry, so a late read is refused here instead of reaching
    // it.
    if (!open_)
        return UNZ_PARAMERROR;
    return source_->read(buffer, length);
}

void ZipReadStream::finishedReading()
{
    if (!open_)
        return;
    // Cleared before the close, so a second call after an exception does nothing.
    open_ = false;
    int err = source_->close();
    if (err != UNZ_OK)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error closing '%@'", archive_));
}

// Ends an entry left open, for example when an exception skipped finishedWriting. The error code
// is dropped, as a destructor must not throw. The handle is borrowed, so the stream has to go
// before the archive is closed.
ZipWriteStream::~ZipWriteStream()
{
    if (open_)
        zipCloseFileInZip(Z(zip_));
}

void ZipWriteStream::writeData(const std::string &data)
{
    // The length travels as a 32-bit unsigned value, so one call must carry less than 4 GiB;
    // bigger entries are written in several calls.
    int err = zipWriteInFileInZip(Z(zip_), data.data(), unsigned(data.size()));
    if (err < 0)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error writing '%@' in zipfile", name_));
}

void ZipWriteStream::finishedWriting()
{
    if (!open_)
        return;
    open_ = false;
    int err = zipCloseFileInZip(Z(zip_));
    if (err != ZIP_OK)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error closing '%@' inside zipfile", name_));
}

ZipFile::ZipFile(const std::string &fileName, int mode) : fileName_(fileName), mode_(mode)
{
    switch (mode) {
    case ModeUnzip: {
        // The archive is opened once by its name; minizip opens the path of
        // that opened file, so its directory and the entries' data read here
        // come from one file whatever the name leads to meanwhile.
        file_ = platform::fs::UserFile::open(fileName);
        if (!file_)
            fail(0, "Can't open '%@'");
        // The order follows the fields of zlib_filefunc64_def. The last one is the opaque pointer
        // passed to each callback, which none of them uses. minizip copies the table, so a local
        // one is enough.
        zlib_filefunc64_def io{readerOpen, readerRead, readerWrite, readerTell, readerSeek, readerClose, readerError, nullptr};
        unzip_ = unzOpen2_64(file_->descriptorPath().c_str(), &io);
        // A throw from the constructor skips the destructor, which is harmless here because
        // minizip has nothing open.
        if (!unzip_)
            fail(0, "Can't open '%@'");
        break;
    }
    case ModeCreate:
    case ModeAppend:
        // Creating replaces an existing file; appending needs an existing archive and fails
        // without one.
        zip_ = zipOpen64(fileName.c_str(), mode == ModeCreate ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
        if (!zip_)
            fail(0, "Can't open '%@'");
        break;
    default:
        throw ZipException(0, "Unknown mode " + std::to_string(mode));
    }
}

// Closes what close() left open; close() clears the handles, so nothing is closed twice. Errors
// are lost here, so a writer that must know whether the directory was written calls close()
// itself.
ZipFile::~ZipFile()
{
    if (unzip_)
        unzClose(U(unzip_));
    if (zip_)
        zipClose(Z(zip_), nullptr);
}

// Does not return: callers rely on the throw and go on without an else branch. The '%@' in format
// is replaced by the archive's name.
void ZipFile::fail(int error, const char *format) const
{
    throw ZipException(error, nsstring::replacingFirstPlaceholder(format, fileName_));
}

// The fields of a central directory record, with zip64 values already put in. The directory is
// used for sizes and CRC because a local header may hold zeros there when they follow the data
// instead.
struct ZipFile::Record {
    uint16_t flag = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeader = 0; // from the start of the archive proper
};

// Number of bytes in front of the archive proper, such as a self-extractor's program, which the
// stored offsets do not count. Worked out once and kept in prefix_.
uint64_t ZipFile::prefixLength(const char *failure)
{
    if (prefix_)
        return *prefix_;
    // The end-of-directory record is the last one in the file's tail (as
    // minizip finds it); a zip64 locator right before it leads to the zip64
    // end record. The directory ends where that record begins, so anything
    // before the offsets the records count from is a prefix.
    const uint64_t size = file_->size();
    // The record has 22 bytes and the comment after it at most 65535, so it starts within the last
    // 65557 bytes.
    const size_t tailLength = size_t(std::min<uint64_t>(size, 0xFFFF + 22));
    std::vector<unsigned char> tail(tailLength);
    if (!readExactly(*file_, size - tailLength, tail.data(), tailLength))
        fail(UNZ_ERRNO, failure);
    std::optional<size_t> end;
    // Starts one above the last place where 22 bytes fit, since the condition lowers i before the
    // body runs: with a tail of 100 it starts at 79 and tests 78 first. A file shorter than 22
    // bytes starts at 0 and is not searched.
    for (size_t i = tailLength >= 22 ? tailLength - 22 + 1 : 0; i-- > 0;)
        if (le32(&tail[i]) == 0x06054b50) {
            end = i;
            break;
        }
    if (!end)
        fail(UNZ_BADZIPFILE, failure);
    uint64_t recordAt = size - tailLength + *end;
    uint64_t directorySize = le32(&tail[*end + 12]);
    uint64_t directoryOffset = le32(&tail[*end + 16]);
    // The locator has 20 bytes and holds the zip64 record's offset at byte 8. The first test keeps
    // the index from wrapping below zero.
    if (*end >= 20 && le32(&tail[*end - 20]) == 0x07064b50) {
        uint64_t zip64At = le64(&tail[*end - 20 + 8]);
        unsigned char record[56];
        // If the zip64 record cannot be read or lacks its signature, the 32-bit values taken above
        // stand.
        if (zip64At + sizeof record <= size && readExactly(*file_, zip64At, record, sizeof record) &&
            le32(record) == 0x06064b50) {
            recordAt = zip64At;
            directorySize = le64(record + 40);
            directoryOffset = le64(record + 48);
        }
    }
    // The first comparison makes the subtraction in the second one valid; adding the two values
    // instead could wrap.
    if (directoryOffset > recordAt || directorySize > recordAt - directoryOffset)
        fail(UNZ_BADZIPFILE, failure);
    // With an end record at 6300, a directory of 300 bytes and a stored offset of 5000, the prefix
    // is 6300 - 5000 - 300 = 1000.
    prefix_ = recordAt - directoryOffset - directorySize;
    return *prefix_;
}

ZipFile::Record ZipFile::currentRecord(const char *failure)
{
    // minizip answers where the current record lies in the directory; the
    // record is read here again for the fields minizip keeps in 32 bits.
    const uint64_t at = prefixLength(failure) + unzGetOffset64(U(unzip_));
    unsigned char fixed[46];
    // The signature catches a position that does not fall on a directory record, for instance
    // after a wrong prefix.
    if (!readExactly(*file_, at, fixed, sizeof fixed) || le32(fixed) != 0x02014b50)
        fail(UNZ_BADZIPFILE, failure);
    Record out;
    out.flag = le16(fixed + 8);
    out.method = le16(fixed + 10);
    out.crc = le32(fixed + 16);
    out.compressedSize = le32(fixed + 20);
    out.uncompressedSize = le32(fixed + 24);
    out.localHeader = le32(fixed + 42);
    const size_t nameLength = le16(fixed + 28);
    const size_t extraLength = le16(fixed + 30);
    std::vector<unsigned char> extra(extraLength);
    if (extraLength && !readExactly(*file_, at + sizeof fixed + nameLength, extra.data(), extraLength))
        fail(UNZ_ERRNO, failure);
    // The zip64 field holds, in this order, each of the three values whose
    // 32-bit field is all ones.
    for (size_t i = 0; i + 4 <= extraLength;) {
        // A block is a 2-byte id, a 2-byte length and its data. One that claims to run past the
        // field ends the walk, and the 32-bit values are kept.
        const size_t blockLength = le16(&extra[i + 2]);
        if (i + 4 + blockLength > extraLength)
            break;
        if (le16(&extra[i]) == 0x0001) {
            size_t j = i + 4;
            const size_t blockEnd = j + blockLength;
            // Values that fit in 32 bits take no room in the block. If the uncompressed size and
            // the header offset are marked but the compressed size is not, they lie at bytes 0 and
            // 8 of the block's data.
            for (uint64_t *value : {&out.uncompressedSize, &out.compressedSize, &out.localHeader}) {
                if (*value != kZip64Marker)
                    continue;
                // A marked value without its eight bytes has no usable size or offset, so the
                // record is rejected.
                if (j + 8 > blockEnd)
                    fail(UNZ_BADZIPFILE, failure);
                *value = le64(&extra[j]);
                j += 8;
            }
            break;
        }
        i += 4 + blockLength;
    }
    return out;
}

void ZipFile::requireUnzip() const
{
    // The handle is also null after close(), so reading from a closed archive ends in this
    // exception and not in minizip.
    if (mode_ != ModeUnzip || !unzip_)
        throw ZipException(0, "Operation not permitted without Unzip mode");
}

uint64_t ZipFile::numFilesInZip()
{
    requireUnzip();
    unz_global_info64 info{};
    int err = unzGetGlobalInfo64(U(unzip_), &info);
    if (err != UNZ_OK)
        fail(err, "Error getting global info in '%@'");
    return info.number_entry;
}

// Moves the cursor through the directory and leaves it on the last entry listed, so a caller has
// to position it again before opening an entry.
std::vector<ZipFileInfo> ZipFile::listFileInZipInfos()
{
    std::vector<ZipFileInfo> out;
    uint64_t count = numFilesInZip();
    if (count == 0)
        return out;
    // The count is just a number stored in the archive, so memory is set aside for at most 1048576
    // entries; a longer list grows as it is filled.
    out.reserve(size_t(std::min<uint64_t>(count, 1u << 20)));
    goToFirstFileInZip();
    for (uint64_t i = 0; i < count; i++) {
        out.push_back(getCurrentFileInZipInfo());
        // No move is made after the last entry. A directory that ends before its declared count
        // gives a shorter list, not an error.
        if (i + 1 < count && !goToNextFileInZip())
            break;
    }
    return out;
}

void ZipFile::goToFirstFileInZip()
{
    requireUnzip();
    int err = unzGoToFirstFile(U(unzip_));
    if (err != UNZ_OK)
        fail(err, "Error going to first file in zip in '%@'");
}

bool ZipFile::goToNextFileInZip()
{
    requireUnzip();
    int err = unzGoToNextFile(U(unzip_));
    // The end of the list is an ordinary answer for a loop; other codes throw.
    if (err == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (err != UNZ_OK)
        fail(err, "Error going to next file in zip in '%@'");
    return true;
}

bool ZipFile::locateFileInZip(const std::string &name)
{
    requireUnzip();
    // The 1 asks for a case-sensitive match. minizip compares the name bytes stored in the
    // archive, which can differ from the decoded name in ZipFileInfo. After a miss it puts the
    // cursor back where it was.
    int err = unzLocateFile(U(unzip_), name.c_str(), 1);
    if (err == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (err != UNZ_OK)
        fail(err, "Error localting file in zip in '%@'");
    return true;
}

ZipFileInfo ZipFile::getCurrentFileInZipInfo()
{
    requireUnzip();
    unz_file_info64 info{};
    int err = unzGetCurrentFileInfo64(U(unzip_), &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        fail(err, "Error getting current file info in '%@'");
    // The name is read whole: a cut name could make two long names collide.
    std::string raw(size_t(info.size_filename), '\0');
    // The first call gave the name's length and this one fetches the bytes. The buffer fits
    // exactly, and minizip adds no terminator when the name fills it.
    if (!raw.empty()) {
        err = unzGetCurrentFileInfo64(U(unzip_), nullptr, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0);
        if (err != UNZ_OK)
            fail(err, "Error getting current file info in '%@'");
    }
    ZipFileInfo out;
    out.name = ArchiveEntryNames::decode(raw, platform::Locale::currentLocaleIdentifier());
    const Record record = currentRecord("Error getting current file info in '%@'");
    // Two readers looked at the directory; if they disagree, the position worked out here is not
    // the entry minizip stands on, and its sizes must not be used.
    if (record.crc != info.crc || record.method != info.compression_method)
        fail(UNZ_BADZIPFILE, "Error getting current file info in '%@'");
    out.length = record.uncompressedSize;
    if (info.compression_method == 0) {
        out.level = 0;
    } else {
        // Bits 1 and 2 of the flag hint at the deflate level used: 0 is normal (-1), 2 is maximum
        // (9), 4 and 6 are the fast ones (1).
        switch ((info.flag & 0x6) / 2) {
        case 0: out.level = -1; break;
        case 1: out.level = 9; break;
        default: out.level = 1; break;
        }
    }
    out.crypted = (info.flag & 1) != 0;
    out.size = record.compressedSize;
    out.date = dateFromFields(info.tmu_date);
    out.crc32 = uint32_t(info.crc);
    return out;
}

std::unique_ptr<ZipReadStream> ZipFile::openCurrent(const char *password)
{
    requireUnzip();
    unz_file_info64 info{};
    int err = unzGetCurrentFileInfo64(U(unzip_), &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK)
        fail(err, "Error getting current file info in '%@'");
    // minizip keeps one entry open at a time, so a stream made here must be finished before
    // another password entry is opened and before the archive is closed.
    if (password) {
        err = unzOpenCurrentFilePassword(U(unzip_), password);
        if (err != UNZ_OK)
            fail(err, "Error opening current file in '%@'");
        return std::make_unique<ZipReadStream>(std::make_unique<MinizipSource>(U(unzip_)), fileName_);
    }
    const Record record = currentRecord("Error getting current file info in '%@'");
    if (record.method != 0 && record.method != Z_DEFLATED)
        fail(UNZ_BADZIPFILE, "Error opening current file in '%@'");
    // The local header: its own name and extra field lengths place the data.
    const uint64_t size = file_->size();
    const uint64_t headerAt = prefixLength("Error opening current file in '%@'") + record.localHeader;
    unsigned char header[30];
    if (headerAt > size || !readExactly(*file_, headerAt, header, sizeof header) || le32(header) != 0x04034b50)
        fail(UNZ_BADZIPFILE, "Error opening current file in '%@'");
    // These lengths can differ from the directory's, so they are taken from the local header. A
    // header at 0 with an 8-byte name and 28 extra bytes puts the data at 30 + 8 + 28 = 66.
    const uint64_t dataAt = headerAt + sizeof header + le16(header + 26) + le16(header + 28);
    // Compared by subtraction, as adding a huge declared size to dataAt could wrap and pass.
    if (dataAt > size || record.compressedSize > size - dataAt)
        fail(UNZ_BADZIPFILE, "Error opening current file in '%@'");
    const bool deflated = record.method == Z_DEFLATED;
    std::shared_ptr<std::vector<char>> input;
    if (deflated) {
        // The read-ahead buffer is reused from entry to entry. A use count above 1 means an
        // earlier stream still holds it, possibly with unread input, so this entry gets a new one.
        if (!entryInput_ || entryInput_.use_count() > 1)
            entryInput_ = std::make_shared<std::vector<char>>(kEntryInput);
        input = entryInput_;
    }
    return std::make_unique<ZipReadStream>(
        std::make_unique<EntrySource>(file_, dataAt, record.compressedSize, record.uncompressedSize, record.crc,
                                      deflated, std::move(input)),
        fileName_);
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZip()
{
    return openCurrent(nullptr);
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZipWithPassword(const std::string &password)
{
    // An empty password is still a non-null pointer, so it too takes minizip's path.
    return openCurrent(password.c_str());
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string &name, int compressionLevel)
{
    return writeFileInZipWithName(name, platform::dateNow(), compressionLevel);
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string &name, platform::Date fileDate, int compressionLevel)
{
    return openNewEntry(name, fileDate, compressionLevel, nullptr, 0);
}

std::unique_ptr<ZipWriteStream> ZipFile::writeFileInZipWithName(const std::string &name, platform::Date fileDate, int compressionLevel,
                                                                const std::string &password, uint32_t crc32)
{
    // The CRC of the plain data must be known before writing starts, because minizip puts part of
    // it into the encryption header for checking the password.
    return openNewEntry(name, fileDate, compressionLevel, password.c_str(), crc32);
}

std::unique_ptr<ZipWriteStream> ZipFile::openNewEntry(const std::string &name, platform::Date fileDate, int compressionLevel,
                                                      const char *password, uint32_t crc32)
{
    if (mode_ == ModeUnzip)
        throw ZipException(0, "Operation not permitted with Unzip mode");
    // Zeroed so that dosDate is 0, which makes minizip use the date fields filled in below.
    zip_fileinfo info{};
    fillZipDate(info, fileDate);
    // Raw deflate (window bits -15), memory level 8, default strategy, 64-bit records.
    int err = zipOpenNewFileInZip3_64(Z(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      compressionLevel == 0 ? 0 : Z_DEFLATED, compressionLevel, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc32, 1);
    if (err != ZIP_OK)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error opening '%@' in zipfile", name));
    // The stream borrows the handle and minizip has one current entry, so it must be finished
    // before the next is opened; otherwise its writes and its close would land in the newer entry.
    return std::make_unique<ZipWriteStream>(zip_, name);
}

void ZipFile::close()
{
    int err = 0;
    switch (mode_) {
    case ModeUnzip:
        if (unzip_)
            err = unzClose(U(unzip_));
        // minizip frees the handle even when it returns an error, so it is cleared before the
        // throw below; the destructor and a repeated close() then do nothing.
        unzip_ = nullptr;
        break;
    case ModeCreate:
    case ModeAppend:
        // This writes the central directory; without it the entries' data is in the file, but
        // readers have no index to find it.
        if (zip_)
            err = zipClose(Z(zip_), nullptr);
        zip_ = nullptr;
        break;
    default:
        throw ZipException(0, "Unknown mode " + std::to_string(mode_));
    }
    if (err != 0)
        fail(err, "Error closing '%@'");
}

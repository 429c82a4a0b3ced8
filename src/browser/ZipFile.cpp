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

namespace {

unzFile U(void *p) { return static_cast<unzFile>(p); }
zipFile Z(void *p) { return static_cast<zipFile>(p); }

platform::Date dateFromFields(const tm_unz &t)
{
    std::tm fields{};
    fields.tm_year = int(t.tm_year) >= 1900 ? int(t.tm_year) - 1900 : int(t.tm_year);
    fields.tm_mon = int(t.tm_mon); // stored 0-based, as struct tm wants it
    fields.tm_mday = int(t.tm_mday);
    fields.tm_hour = int(t.tm_hour);
    fields.tm_min = int(t.tm_min);
    fields.tm_sec = int(t.tm_sec);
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
    info.tmz_date.tm_year = uInt(local.tm_year + 1900);
}

// The archive as minizip reads it: through one window of the file kept in
// memory, so that the many small seeks and reads minizip makes (a header
// here, 16 KiB of data there) cost no system call while they stay inside
// the window, and large reads go straight into minizip's buffer.
struct ArchiveReader {
    std::unique_ptr<platform::fs::ReadOnlyFile> file;
    uint64_t size = 0;
    uint64_t position = 0;
    std::vector<char> window;
    uint64_t windowStart = 0;
    size_t windowLength = 0;
    bool failed = false;
};

constexpr size_t kWindow = 256 * 1024;

voidpf ZCALLBACK readerOpen(voidpf, const void *filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename)
        return nullptr;
    auto file = platform::fs::ReadOnlyFile::open(static_cast<const char *>(filename));
    if (!file)
        return nullptr;
    auto *r = new ArchiveReader;
    r->size = file->size();
    r->file = std::move(file);
    // A small archive needs no more window than its own size.
    r->window.resize(size_t(std::min<uint64_t>(kWindow, r->size)));
    return r;
}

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
        if (size - done >= r->window.size()) {
            long n = r->file->readAt(at, out + done, size - done);
            if (n <= 0) {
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

} // namespace

ZipReadStream::~ZipReadStream()
{
    if (open_)
        unzCloseCurrentFile(U(unz_));
}

int ZipReadStream::readDataWithBuffer(char *buffer, unsigned length)
{
    return unzReadCurrentFile(U(unz_), buffer, length);
}

void ZipReadStream::finishedReading()
{
    if (!open_)
        return;
    open_ = false;
    int err = unzCloseCurrentFile(U(unz_));
    if (err != UNZ_OK)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error closing '%@'", archive_));
}

ZipWriteStream::~ZipWriteStream()
{
    if (open_)
        zipCloseFileInZip(Z(zip_));
}

void ZipWriteStream::writeData(const std::string &data)
{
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
        zlib_filefunc64_def io{readerOpen, readerRead, readerWrite, readerTell, readerSeek, readerClose, readerError, nullptr};
        unzip_ = unzOpen2_64(fileName.c_str(), &io);
        if (!unzip_)
            fail(0, "Can't open '%@'");
        break;
    }
    case ModeCreate:
    case ModeAppend:
        zip_ = zipOpen64(fileName.c_str(), mode == ModeCreate ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
        if (!zip_)
            fail(0, "Can't open '%@'");
        break;
    default:
        throw ZipException(0, "Unknown mode " + std::to_string(mode));
    }
}

ZipFile::~ZipFile()
{
    if (unzip_)
        unzClose(U(unzip_));
    if (zip_)
        zipClose(Z(zip_), nullptr);
}

void ZipFile::fail(int error, const char *format) const
{
    throw ZipException(error, nsstring::replacingFirstPlaceholder(format, fileName_));
}

void ZipFile::requireUnzip() const
{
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

std::vector<ZipFileInfo> ZipFile::listFileInZipInfos()
{
    std::vector<ZipFileInfo> out;
    uint64_t count = numFilesInZip();
    if (count == 0)
        return out;
    out.reserve(size_t(std::min<uint64_t>(count, 1u << 20)));
    goToFirstFileInZip();
    for (uint64_t i = 0; i < count; i++) {
        out.push_back(getCurrentFileInZipInfo());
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
    if (err == UNZ_END_OF_LIST_OF_FILE)
        return false;
    if (err != UNZ_OK)
        fail(err, "Error going to next file in zip in '%@'");
    return true;
}

bool ZipFile::locateFileInZip(const std::string &name)
{
    requireUnzip();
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
    if (!raw.empty()) {
        err = unzGetCurrentFileInfo64(U(unzip_), nullptr, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0);
        if (err != UNZ_OK)
            fail(err, "Error getting current file info in '%@'");
    }
    ZipFileInfo out;
    out.name = ArchiveEntryNames::decode(raw, platform::Locale::currentLocaleIdentifier());
    out.length = info.uncompressed_size;
    if (info.compression_method == 0) {
        out.level = 0;
    } else {
        switch ((info.flag & 0x6) / 2) {
        case 0: out.level = -1; break;
        case 1: out.level = 9; break;
        default: out.level = 1; break;
        }
    }
    out.crypted = (info.flag & 1) != 0;
    out.size = info.compressed_size;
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
    err = password ? unzOpenCurrentFilePassword(U(unzip_), password) : unzOpenCurrentFile(U(unzip_));
    if (err != UNZ_OK)
        fail(err, "Error opening current file in '%@'");
    return std::make_unique<ZipReadStream>(unzip_, fileName_);
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZip()
{
    return openCurrent(nullptr);
}

std::unique_ptr<ZipReadStream> ZipFile::readCurrentFileInZipWithPassword(const std::string &password)
{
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
    return openNewEntry(name, fileDate, compressionLevel, password.c_str(), crc32);
}

std::unique_ptr<ZipWriteStream> ZipFile::openNewEntry(const std::string &name, platform::Date fileDate, int compressionLevel,
                                                      const char *password, uint32_t crc32)
{
    if (mode_ == ModeUnzip)
        throw ZipException(0, "Operation not permitted with Unzip mode");
    zip_fileinfo info{};
    fillZipDate(info, fileDate);
    // Raw deflate (window bits -15), memory level 8, default strategy, 64-bit records.
    int err = zipOpenNewFileInZip3_64(Z(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      compressionLevel == 0 ? 0 : Z_DEFLATED, compressionLevel, 0, -MAX_WBITS,
                                      DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, password, crc32, 1);
    if (err != ZIP_OK)
        throw ZipException(err, nsstring::replacingFirstPlaceholder("Error opening '%@' in zipfile", name));
    return std::make_unique<ZipWriteStream>(zip_, name);
}

void ZipFile::close()
{
    int err = 0;
    switch (mode_) {
    case ModeUnzip:
        if (unzip_)
            err = unzClose(U(unzip_));
        unzip_ = nullptr;
        break;
    case ModeCreate:
    case ModeAppend:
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

// FtpWrapper: downloading one remote file to a local path and uploading one
// local file into a remote folder, with progress, retries of interrupted
// transfers, and MFMT after uploads.
#include "remote/FtpWrapper.h"

#include "platform/foundation/UserFile.h"

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/UserFile.h"
#include "remote/FtpDroppedReplies.h"
#include "remote/FtpSessionLog.h"
#include "remote/RemoteError.h"
#include "util/NSError+Vantrel.h"

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// How far before the break an interrupted download starts again.
constexpr int64_t kDownloadResumeBackoff = 10240;

// libcurl's transfer buffers for a file of the given size: a 64th of it,
// between libcurl's smallest (16 KiB) and kMaxTransferBuffer. Large buffers
// mean fewer system calls and, over SFTP, more reads in flight (libssh2 asks
// ahead by the buffer's size); the 64th keeps every step of the progress
// below 2 % of the file. A size of 0 (unknown) takes the largest.
constexpr long kMinTransferBuffer = 16 * 1024;
constexpr long kMaxTransferBuffer = 512 * 1024;
long transferBufferSize(int64_t fileSize)
{
    if (fileSize <= 0)
        return kMaxTransferBuffer;
    return static_cast<long>(std::clamp<int64_t>(fileSize / 64, kMinTransferBuffer, kMaxTransferBuffer));
}

// libcurl's upload buffer for a file of the given size. Over SFTP the large
// buffer above: libssh2 keeps writes in flight for the whole buffer, and a
// small one leaves it waiting on each acknowledgement (a third of the
// speed). Over FTP and FTPS libcurl sends one buffer per pass of its loop,
// reading it from the file and handing it to the socket; a buffer that
// stays in the processor's cache between the two moved 1 GiB over loopback
// a fifth faster at 32 KiB than at 64 or 512 KiB (medians of 18 to 24
// runs), while 16 KiB costs more passes than it saves.
constexpr long kFtpUploadBuffer = 32 * 1024;
long uploadBufferSize(int64_t fileSize, bool sftp)
{
    const long size = transferBufferSize(fileSize);
    return sftp ? size : std::min(size, kFtpUploadBuffer);
}

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The local file's own stdio buffer: libcurl hands received bytes over in
// pieces as small as 16 KiB, and reads what it sends a transfer buffer at a
// time; through this buffer they reach the disk in writes and reads of a few
// hundred KiB. Not larger: on Linux with large page-cache folios a 1 MiB
// write makes the kernel take fresh high-order pages for the cache, and on a
// virtual machine that hands free memory back to its host, filling those
// pages took most of a download's time (over loopback FTP a fifth of the
// speed of the same download written 256 KiB at a time).
constexpr size_t kLocalFileBuffer = 256 * 1024;

// An open local file with a buffer of its own (glibc only takes the size of
// a buffer it is given).
struct BufferedFile {
    std::unique_ptr<char[]> buffer;
    File file;

    BufferedFile(const std::string &path, const char *mode) : file(std::fopen(path.c_str(), mode)) {}
    // Takes fd (closed here when it cannot be wrapped).
    BufferedFile(int fd, const char *mode) : file(fd >= 0 ? ::fdopen(fd, mode) : nullptr)
    {
        if (fd >= 0 && !file)
            ::close(fd);
    }

    // Before the first read or write only.
    void useBuffer(size_t size)
    {
        if (file) {
            buffer.reset(new char[size]);
            std::setvbuf(file.get(), buffer.get(), _IOFBF, size);
        }
    }
};

size_t discardBytes(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// The path of a URL text: from the first "/" after "://", unescaped as it
// is ("/" when there is none).
std::string urlPath(const std::string &url)
{
    auto scheme = url.find("://");
    const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
    auto slash = url.find('/', from);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

} // namespace

// --- Progress ---

int FtpWrapper::transferProgressCallback(void *clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                         curl_off_t ulnow)
{
    auto *self = static_cast<FtpWrapper *>(clientp);
    // A cancelled transfer stops at once, whether or not its size is known;
    // so does every transfer once the process is ending, and one whose
    // connections went silent.
    if (self->cancelled() || platform::processEnding() || self->stallWatch_.stalled())
        return 1;
    const int64_t total = self->uploading_ ? ultotal : dltotal;
    const int64_t now = self->uploading_ ? ulnow : dlnow;
    if (total <= 0 || now == total)
        return 0;
    if (self->skipProgressUpdate_)
        return 0;
    const int64_t done = self->finishedDlSize_ + now;
    if (self->totalDlSize_ == -1)
        self->totalDlSize_ = total;
    if (self->totalDlSize_ > 0) {
        const int32_t percent = static_cast<int32_t>(done * 100 / self->totalDlSize_);
        if (percent != self->currentProgress_) {
            self->currentProgress_ = percent;
            if (self->uploading_)
                self->uploadProgressDataLength(done, self->totalDlSize_);
            else
                self->downloadProgressDataLength(done, self->totalDlSize_);
        }
    }
    return 0;
}

int FtpWrapper::uploadSeekCallback(void *userp, curl_off_t offset, int origin)
{
    auto *self = static_cast<FtpWrapper *>(userp);
    if (!self->uploadFile_ || fseeko(self->uploadFile_, static_cast<off_t>(offset), origin) != 0)
        return CURL_SEEKFUNC_FAIL;
    // libcurl seeks past what the server already holds: those bytes count
    // as done for the progress of this attempt.
    if (origin == SEEK_SET)
        self->finishedDlSize_ = offset;
    return CURL_SEEKFUNC_OK;
}

// --- Resumed downloads ---

std::optional<std::string> FtpWrapper::readBack(FILE *file, int64_t from, int64_t to)
{
    std::string bytes;
    if (to <= from)
        return bytes;
    if (std::fflush(file) != 0)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(to - from));
    const ssize_t got = ::pread(fileno(file), bytes.data(), bytes.size(), static_cast<off_t>(from));
    if (got != static_cast<ssize_t>(bytes.size()) || fseeko(file, static_cast<off_t>(from), SEEK_SET) != 0)
        return std::nullopt;
    return bytes;
}

void FtpWrapper::restartFromZero(FILE *file)
{
    if (finishedDlSize_ == 0 && ftello(file) == 0)
        return;
    std::fflush(file);
    (void)::ftruncate(fileno(file), 0);
    fseeko(file, 0, SEEK_SET);
    finishedDlSize_ = 0;
    // The new version may have another size: the next report fixes it.
    totalDlSize_ = -1;
    currentProgress_ = -1;
}

size_t FtpWrapper::resumeWriteCallback(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *self = static_cast<FtpWrapper *>(userdata);
    ResumeCheck &check = self->resumeCheck_;
    const size_t n = size * count;
    if (self->cancelled())
        return 0;
    if (check.compared < check.expected.size()) {
        const size_t part = std::min(n, check.expected.size() - check.compared);
        if (std::memcmp(ptr, check.expected.data() + check.compared, part) != 0) {
            check.differs = true;
            return 0; // aborts the perform
        }
        check.compared += part;
    }
    errno = 0;
    const size_t written = std::fwrite(ptr, 1, n, check.file);
    if (written < n)
        check.writeErrno = errno ? errno : EIO;
    return written;
}

FtpWrapper::RemoteVersion FtpWrapper::versionOfLastPerform() const
{
    RemoteVersion version;
    curl_off_t time = -1, length = -1;
    if (curl_easy_getinfo(curl_, CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0)
        version.modified = static_cast<int64_t>(time);
    if (curl_easy_getinfo(curl_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        version.size = static_cast<int64_t>(length);
    return version;
}

bool FtpWrapper::sameRemoteVersion(const std::string &url, const RemoteVersion &version)
{
    if (!curl_)
        return true;
    // The file's date and size, without its bytes (MDTM and SIZE over FTP).
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_FILETIME, 1L);
    // libcurl hands the answer over as header text through the body writer
    // too: it must not reach the local file.
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discardBytes);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    errorBuffer_[0] = '\0';
    if (performCURL() != CURLE_OK)
        return true; // nothing learnt: the overlap still has to match
    const RemoteVersion now = versionOfLastPerform();
    if (version.modified && now.modified && *version.modified != *now.modified)
        return false;
    if (version.size && now.size && *version.size != *now.size)
        return false;
    return true;
}

platform::OptError FtpWrapper::checkUploadedSize(const std::string &url, int64_t expected)
{
    if (!curl_)
        return std::nullopt;
    resetCURL();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discardBytes);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    errorBuffer_[0] = '\0';
    // A server that will not tell the size (an upload-only folder refuses
    // SIZE) leaves the transfer itself as the judge: the caller has seen
    // every byte sent and the server's 226.
    if (performCURL() != CURLE_OK)
        return std::nullopt;
    const RemoteVersion now = versionOfLastPerform();
    if (now.size && *now.size != expected)
        return remoteError(kRemoteErrorUpload, "The server holds " + std::to_string(*now.size) + " of the file's " +
                                                   std::to_string(expected) + " bytes");
    return std::nullopt;
}

FtpWrapper::RemoteName FtpWrapper::askRemoteName(const std::string &url)
{
    RemoteName name;
    if (!curl_)
        return name;
    resetCURL();
    // The date and size without the bytes (MDTM and SIZE over FTP, a stat
    // over SFTP).
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discardBytes);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    errorBuffer_[0] = '\0';
    const CURLcode result = performCURL();
    if (result != CURLE_OK && result != CURLE_REMOTE_FILE_NOT_FOUND)
        return name;
    // A date from MDTM proves the name even when SIZE is then refused with
    // 550 (libcurl's 78): a folder that will not tell sizes still holds the
    // file. libcurl goes on past an MDTM and a SIZE refused with other
    // codes: a name the server tells nothing about is not known, never
    // taken for absent.
    name.version = versionOfLastPerform();
    name.exists = name.version.size.has_value() || name.version.modified.has_value();
    name.known = name.exists || result == CURLE_REMOTE_FILE_NOT_FOUND;
    return name;
}

int64_t FtpWrapper::uploadResumePoint(const RemoteName &before, const RemoteName &now, int64_t sentThrough,
                                      int64_t fileSize)
{
    if (!before.known || !now.exists || !now.version.size)
        return 0;
    const int64_t size = *now.version.size;
    // More than this upload sent, or than the file has: not this upload's.
    if (size <= 0 || size > sentThrough || (fileSize >= 0 && size > fileSize))
        return 0;
    if (before.exists) {
        // The name held a file before: only a size or a date that differs
        // shows this upload's own copy in its place.
        const bool sizeDiffers = before.version.size && *before.version.size != size;
        const bool dateDiffers = before.version.modified && now.version.modified &&
                                 *before.version.modified != *now.version.modified;
        if (!sizeDiffers && !dateDiffers)
            return 0;
    }
    return size;
}

// --- Download ---

void FtpWrapper::startDownloadSaveTo(const KQMetadataPtr &file, const std::string &localPath)
{
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              [self, file, localPath, busy = workToken()] { self->runDownload(file, localPath); });
}

void FtpWrapper::runDownload(const KQMetadataPtr &file, const std::string &localPath)
{
    const ServerInfoPtr info = serverInfo();
    if (quickDownload())
        useSession(QuickDownloadCURLSessionService::sharedInstance().CURLSessionByServerInfo(info));
    else
        useSession(FileTransferCURLSessionService::sharedInstance().CURLSessionByServerInfo(info));
    auto lock = lockSession();
    if (!askCapabilitiesFor(CapabilityUse::Transfer)) {
        if (!cancelled() && file && !file->isDir)
            didDownloadFileAtPathError(localPath, remoteError(kRemoteErrorDownload, kTimedOutText));
        return;
    }
    if (!file || file->isDir)
        return;
    // What is at localPath (a cached copy Favorites and the viewer open) is
    // replaced only by a whole download: the bytes go under a staging name
    // beside it, renamed over it once whole. A download that fails, is
    // cancelled or dies with the process leaves the old copy as it was.
    const std::string staged = platform::fs::stagingPathFor(platform::path::stringByDeletingLastPathComponent(localPath),
                                                            platform::path::lastPathComponent(localPath));
    platform::OptError error = downloadFileSaveTo(file, staged);
    if (!error) {
        if (auto replaced = platform::fs::replaceItem(staged, localPath))
            error = remoteError(kRemoteErrorLocalFile, "Cannot open file to write");
    }
    if (error && platform::fs::existsAtPath(staged))
        (void)platform::fs::removeItem(staged);
    didDownloadFileAtPathError(localPath, std::move(error));
}

platform::OptError FtpWrapper::downloadFileSaveTo(const KQMetadataPtr &file, const std::string &localPath)
{
    return downloadFileSaveToResumeFrom(file, localPath, 0);
}

platform::OptError FtpWrapper::downloadFileSaveToResumeFrom(const KQMetadataPtr &file, const std::string &localPath,
                                                            int64_t offset)
{
    // Read as well: a resume compares the bytes fetched again with these.
    BufferedFile local(localPath, "w+b");
    File &out = local.file;
    if (!out)
        return nserror::localWriteError(nserror::isNoSpace(errno) ? errno : 0, kRemoteErrorLocalFile,
                                        "Cannot open file to write");
    local.useBuffer(kLocalFileBuffer);

    currentProgress_ = -1;
    totalDlSize_ = -1;
    finishedDlSize_ = 0;
    uploading_ = false;
    resetCURL();
    int64_t resumeFrom = std::max<int64_t>(offset, 0);
    if (resumeFrom > 0 && fseeko(out.get(), static_cast<off_t>(resumeFrom), SEEK_SET) == 0)
        finishedDlSize_ = resumeFrom;
    else
        resumeFrom = 0;

    const std::string url = cStringForURL(file ? file->path : std::string());
    std::optional<std::string> failure;
    // The errno value of a local write that ended the download.
    int writeErrno = 0;
    bool succeeded = false;
    // The version of the remote file the local bytes come from, learnt by
    // each attempt that starts at byte 0. A resume goes on only from the
    // same version: otherwise the file would be spliced from two.
    RemoteVersion version;
    // Bytes written before the break that the resumed attempt fetches again.
    int64_t overlapEnd = resumeFrom;
    RetryCount retries(resumeFrom);
    // The server refused to restart the file part way (REST refused): every
    // later attempt fetches it from byte 0.
    bool restartRefused = false;
    for (;;) {
        if (cancelled()) {
            failure = "Download Canncelled";
            break;
        }
        if (restartRefused) {
            resumeFrom = 0;
            overlapEnd = 0;
        }
        if (resumeFrom > 0 && !sameRemoteVersion(url, version)) {
            // Changed on the server since the first bytes came: start over.
            resumeFrom = 0;
            overlapEnd = 0;
        }
        resumeCheck_ = {};
        if (resumeFrom > 0) {
            if (auto written = readBack(out.get(), resumeFrom, overlapEnd)) {
                resumeCheck_.expected = std::move(*written);
                resumeCheck_.active = true;
            } else {
                // What was written cannot be compared: start over.
                resumeFrom = 0;
                overlapEnd = 0;
            }
        }
        if (resumeFrom == 0)
            restartFromZero(out.get());
        resumeCheck_.file = out.get();
        CURLcode result = CURLE_FAILED_INIT;
        if (curl_) {
            curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(curl_, CURLOPT_FILETIME, resumeFrom == 0 ? 1L : 0L);
            curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
            curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, resumeWriteCallback);
            curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
            curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE,
                             transferBufferSize(file ? static_cast<int64_t>(file->fileSizeInBytes) : 0));
            curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
            curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, transferProgressCallback);
            curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
            // The server's replies: a failure is shown in its own words.
            dataHeader_.clear();
            curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendCallback<&FtpWrapper::dataHeader_>);
            curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
            errorBuffer_[0] = '\0';
            result = performCURL();
            if (resumeFrom == 0)
                version = versionOfLastPerform();
        }
        if (resumeCheck_.active && (resumeCheck_.differs || (result == CURLE_OK && !resumeCheck_.confirmed()))) {
            // The bytes fetched again are not those written before (or the
            // file now ends before them): another version. Start over
            // (an attempt that brought nothing on).
            resumeFrom = 0;
            overlapEnd = 0;
            if (!retries.failedAt(0))
                break;
            continue;
        }
        const std::string replies =
            result == CURLE_OK ? std::string() : decodeReply(dataHeader_).value_or(std::string());
        const TransferFailure kind = result == CURLE_OK || result == CURLE_WRITE_ERROR
                                         ? TransferFailure::Final
                                         : classifyTransferFailure(result, replies, resumeFrom > 0, isSFTP());
        if (kind == TransferFailure::RestartRefused) {
            // Not a break: the same attempt again, from byte 0.
            restartRefused = true;
            continue;
        }
        if (kind == TransferFailure::Refused && isBreak(result, isSFTP())) {
            // Refused part way (a quota, a permission): in the server's
            // words. A refusal before the first byte keeps its own text
            // below ("File not found, check permission" for 550).
            failure = serverRefusal(replies);
            break;
        }
        if (kind == TransferFailure::Break) {
            // Start again a little before the break; the bytes written since
            // are fetched again and must match (see above).
            failure = lastFailureReply(replies).value_or(curlErrorText(result, errorBuffer_));
            std::fflush(out.get());
            const int64_t position = ftello(out.get());
            resumeFrom = std::max<int64_t>(position - kDownloadResumeBackoff, 0);
            overlapEnd = position;
            fseeko(out.get(), static_cast<off_t>(resumeFrom), SEEK_SET);
            finishedDlSize_ = resumeFrom;
            if (!retries.failedAt(position))
                break;
            platform::Delay::sleepFor(retryWaitSeconds(retries.failuresInARow()));
            continue;
        }
        if (result == CURLE_REMOTE_FILE_NOT_FOUND)
            failure = "File not found, check permission";
        else if (result == CURLE_WRITE_ERROR && nserror::localWriteFailureText(resumeCheck_.writeErrno))
            writeErrno = resumeCheck_.writeErrno;
        else if (result != CURLE_OK)
            failure = failureText(result, curl_ ? errorBuffer_ : nullptr);
        else
            succeeded = true;
        break;
    }
    resumeCheck_ = {};
    if (curl_) {
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, discardBytes);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    }

    errno = 0;
    const bool flushed = std::fflush(out.get()) == 0;
    const int flushErrno = errno;
    out.reset();
    if (succeeded && !flushed)
        return nserror::localWriteError(flushErrno, kRemoteErrorDownload, "Failed writing received data to disk");
    if (writeErrno != 0)
        return nserror::localWriteError(writeErrno, kRemoteErrorDownload, "Failed writing received data to disk");
    if (!succeeded)
        return remoteError(kRemoteErrorDownload, failure.value_or("Download failed"));
    if (file && file->timestamp)
        (void)platform::fs::setModificationDate(localPath, *file->timestamp);
    return std::nullopt;
}

// --- Upload ---

void FtpWrapper::startUploadLocalFileToServerFolder(const std::string &localPath, const KQMetadataPtr &folder)
{
    auto self = std::static_pointer_cast<FtpWrapper>(shared_from_this());
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::Default),
                              [self, localPath, folder, busy = workToken()] { self->runUpload(localPath, folder); });
}

void FtpWrapper::runUpload(const std::string &localPath, const KQMetadataPtr &folder)
{
    useSession(FileTransferCURLSessionService::sharedInstance().CURLSessionByServerInfo(serverInfo()));
    auto lock = lockSession();
    metadata_ = folder;
    if (!askCapabilitiesFor(CapabilityUse::Transfer)) {
        if (!cancelled())
            didUploadFileAtPathError(localPath, capabilityTimeout());
        return;
    }
    if (platform::fs::isDirectory(localPath)) {
        didUploadFileAtPathError(std::nullopt,
                                 remoteError(kRemoteErrorUploadFolder, "Uploading folder isn't supported"));
        return;
    }
    platform::OptError error = uploadFileForFTPToServerFolder(localPath, folder);
    didUploadFileAtPathError(localPath, std::move(error));
}

platform::OptError FtpWrapper::uploadFileForFTPToServerFolder(const std::string &localPath,
                                                              const KQMetadataPtr &folder)
{
    return uploadFileForFTPToServerFolderResumeFrom(localPath, folder, 0);
}

platform::OptError FtpWrapper::uploadFileForFTPToServerFolderResumeFrom(const std::string &localPath,
                                                                        const KQMetadataPtr &folder, int64_t offset)
{
    const std::string name = platform::path::lastPathComponent(localPath);
    const std::string targetURL = stringByAppendingPathComponentDirectly(folder ? folder->path : std::string(), name);

    // A regular file only, opened as every reader of a user's file opens
    // it: a link to a device would be sent without end, and a pipe would
    // hold the open for good.
    auto userFile = platform::fs::UserFile::open(localPath);
    BufferedFile local(userFile ? userFile->release() : -1, "rb");
    File &in = local.file;
    if (!in)
        return remoteError(kRemoteErrorLocalFile, "Cannot open file to read");

    currentProgress_ = -1;
    totalDlSize_ = -1;
    finishedDlSize_ = 0;
    uploading_ = true;
    struct stat st {};
    const bool sizeKnown = fstat(fileno(in.get()), &st) == 0;
    if (sizeKnown)
        totalDlSize_ = static_cast<int64_t>(st.st_size);
    // The file's stdio buffer is never larger than libcurl's upload buffer:
    // glibc then reads each request straight into libcurl's buffer instead
    // of through its own.
    const long bufferSize = uploadBufferSize(totalDlSize_, isSFTP());
    local.useBuffer(std::min<size_t>(kLocalFileBuffer, static_cast<size_t>(bufferSize)));
    resetCURL();

    const std::string url = cStringForURL(targetURL);
    // What the name held before this upload sent anything: a retry
    // continues only bytes this upload put there, never an older version
    // the name still holds (a server that writes uploads under a hidden
    // name until the transfer ends leaves the old file in place when the
    // transfer breaks).
    const RemoteName before = askRemoteName(url);
    // How far the remote file holds bytes this upload sent: the resume
    // point of the running attempt plus what it sent.
    int64_t sentThrough = 0;
    int64_t resumeFrom = std::max<int64_t>(offset, 0);
    if (offset < 0) {
        // The caller vouches for the remote file's bytes: continue it.
        if (before.exists && before.version.size && *before.version.size <= totalDlSize_)
            resumeFrom = *before.version.size;
        sentThrough = resumeFrom;
    }
    uploadFile_ = in.get();
    platform::OptError error;
    bool succeeded = false;
    RetryCount retries(std::max<int64_t>(offset, 0));
    // The server refused to continue the file (APPE refused): every later
    // attempt sends it from byte 0.
    bool restartRefused = false;
    for (int attempt = 1;; ++attempt) {
        if (cancelled()) {
            error = remoteError(kRemoteErrorUploadCancelled, "Download Canncelled");
            break;
        }
        if (restartRefused)
            resumeFrom = 0;
        else if (attempt > 1)
            resumeFrom = uploadResumePoint(before, askRemoteName(url), sentThrough, totalDlSize_);
        if (attempt > 1)
            resetCURL();
        // libcurl seeks only when it resumes past byte 0; otherwise it reads
        // from where the file stands.
        fseeko(in.get(), static_cast<off_t>(resumeFrom), SEEK_SET);
        finishedDlSize_ = resumeFrom;
        CURLcode result = CURLE_FAILED_INIT;
        if (curl_) {
            curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
            curl_easy_setopt(curl_, CURLOPT_READDATA, in.get());
            curl_easy_setopt(curl_, CURLOPT_UPLOAD_BUFFERSIZE, bufferSize);
            curl_easy_setopt(curl_, CURLOPT_SEEKFUNCTION, uploadSeekCallback);
            curl_easy_setopt(curl_, CURLOPT_SEEKDATA, this);
            curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
            curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, transferProgressCallback);
            curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
            if (totalDlSize_ > 0)
                curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(totalDlSize_));
            // The server's replies: a refusal says why in its own words,
            // which libcurl's text ("server did not report OK, got 452")
            // leaves out.
            dataHeader_.clear();
            curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendCallback<&FtpWrapper::dataHeader_>);
            curl_easy_setopt(curl_, CURLOPT_HEADERDATA, this);
            errorBuffer_[0] = '\0';
            // A data connection reset while sending makes libcurl drop
            // the control connection unread, and with it the reply that
            // says why (a full disk's 452, sent just before or just after
            // the reset).
            FtpDroppedReplies dropped(url);
            result = performCURL();
            const std::string late = dropped.takeReplies(isBreak(result, isSFTP()));
            FtpSessionLog::receivedAside(late);
            dataHeader_ += late;
            curl_off_t sent = 0;
            if (curl_easy_getinfo(curl_, CURLINFO_SIZE_UPLOAD_T, &sent) != CURLE_OK || sent < 0)
                sent = 0;
            // A STOR from byte 0 replaced whatever the file held; an APPE
            // added to the resume point.
            sentThrough = resumeFrom + static_cast<int64_t>(sent);
        }
        if (result == CURLE_OK) {
            succeeded = true;
            break;
        }
        const std::string replies = decodeReply(dataHeader_).value_or(std::string());
        const TransferFailure kind = classifyTransferFailure(result, replies, resumeFrom > 0, isSFTP());
        if (kind == TransferFailure::RestartRefused) {
            // Not a break: the same attempt again, from byte 0.
            restartRefused = true;
            continue;
        }
        if (kind == TransferFailure::Refused) {
            // A full disk or a missing permission stays so: sending again
            // only repeats the refusal. A full disk is told apart, in the
            // server's words: the queue stops on it.
            error = failedUploadError(result, serverRefusal(replies), std::string());
            break;
        }
        if (kind == TransferFailure::Break) {
            error = remoteError(kRemoteErrorUpload,
                                lastFailureReply(replies).value_or(curlErrorText(result, errorBuffer_)));
            // An attempt that began past where every one before it began
            // shows that the one before it moved the file on: the count of
            // failures in a row starts again. (What an attempt handed to
            // libcurl says nothing of what the server kept.)
            if (!retries.failedAt(resumeFrom))
                break;
            platform::Delay::sleepFor(retryWaitSeconds(retries.failuresInARow()));
            continue;
        }
        error = failedUploadError(result, std::nullopt, failureText(result, curl_ ? errorBuffer_ : nullptr));
        break;
    }
    if (curl_) {
        curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(curl_, CURLOPT_SEEKDATA, nullptr);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, discardBytes);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    }
    uploadFile_ = nullptr;
    uploading_ = false;
    in.reset();
    if (!succeeded)
        return error;
    // Finished only when this upload's own bytes make up the whole file.
    if (sizeKnown && sentThrough != static_cast<int64_t>(st.st_size))
        return remoteError(kRemoteErrorUpload, "The upload sent " + std::to_string(sentThrough) + " of the file's " +
                                                   std::to_string(static_cast<int64_t>(st.st_size)) + " bytes");
    // The server's 226 is not the proof: one that kept less (a full disk,
    // a quota, a dropped tail) may still say it took the file.
    if (sizeKnown)
        if (auto incomplete = checkUploadedSize(url, static_cast<int64_t>(st.st_size)))
            return incomplete;

    const ServerInfoPtr info = serverInfo();
    if (info && info->supportMFMT() == true) {
        auto entry = folder ? folder->copy() : std::make_shared<KQMetadata>();
        entry->name = name;
        entry->path = targetURL;
        entry->isDir = false;
        modifyDateTimeForServerFile(platform::dateFromUnixTime(static_cast<double>(st.st_mtime)), entry);
    }
    return std::nullopt;
}

bool FtpWrapper::RetryCount::failedAt(int64_t reached)
{
    if (reached > furthest_) {
        furthest_ = reached;
        failures_ = 1;
    } else {
        ++failures_;
    }
    return failures_ < kTransferAttempts;
}

double FtpWrapper::retryWaitSeconds(int failedAttempt)
{
    double seconds = kRetryFirstWaitSeconds;
    for (int i = 1; i < failedAttempt; ++i)
        seconds *= 2;
    return seconds;
}

std::optional<std::string> FtpWrapper::lastFailureReply(const std::string &replyText)
{
    // The replies in order, each as its first line: a multi-line reply
    // ("451-Error during read from data connection", "451-Transfer
    // aborted", "451 2.025 seconds ...") says why in its first line and
    // ends with whatever the server adds (often statistics).
    std::optional<std::string> last;
    std::string openCode;  // the code of a multi-line reply still open
    std::string openFirst; // its first line
    size_t start = 0;
    while (start < replyText.size()) {
        size_t end = replyText.find('\n', start);
        if (end == std::string::npos)
            end = replyText.size();
        std::string line = replyText.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::optional<std::string> reply;
        if (!openCode.empty()) {
            if (line.compare(0, 3, openCode) != 0 || !FtpDroppedReplies::isFinalReplyLine(line))
                continue;
            // The last line of the open reply: the first one speaks for it
            // (unless it said nothing).
            reply = openFirst.size() > 4 ? openCode + " " + openFirst.substr(4) : line;
            openCode.clear();
        } else if (line.size() >= 4 && line[3] == '-' && FtpDroppedReplies::isFinalReplyLine(line.substr(0, 3) + " ")) {
            openCode = line.substr(0, 3);
            openFirst = line;
            continue;
        } else if (FtpDroppedReplies::isFinalReplyLine(line)) {
            reply = line;
        } else {
            continue;
        }
        last = ((*reply)[0] == '4' || (*reply)[0] == '5') ? reply : std::nullopt;
    }
    return last;
}

std::optional<std::string> FtpWrapper::serverRefusal(const std::string &replyText)
{
    auto line = lastFailureReply(replyText);
    if (!line)
        return std::nullopt;
    // A permanent refusal (5yz: no permission, a quota, a name not allowed)
    // or a full disk (452) stays so. Any other 4yz is transient by the
    // protocol: the connection went, the transfer was aborted, a local
    // error of the server; that may work the next time.
    if ((*line)[0] == '5' || line->compare(0, 3, "452") == 0)
        return line;
    return std::nullopt;
}

platform::Error FtpWrapper::failedUploadError(CURLcode result, const std::optional<std::string> &refusal,
                                              const std::string &libcurlText)
{
    // A full disk is told apart, in the server's words: the queue stops on
    // it. libcurl has its own word for one (an SFTP status of no space or
    // quota exceeded when the file is opened).
    if (refusal)
        return isFullDiskReply(*refusal) ? nserror::serverNoSpaceError(*refusal)
                                         : remoteError(static_cast<int>(result), *refusal);
    if (result == CURLE_REMOTE_DISK_FULL)
        return nserror::serverNoSpaceError(libcurlText);
    return remoteError(static_cast<int>(result), libcurlText);
}

bool FtpWrapper::isFullDiskReply(const std::string &reply)
{
    // 452: insufficient storage space; 552: storage allocation exceeded
    // (a quota).
    return reply.compare(0, 3, "452") == 0 || reply.compare(0, 3, "552") == 0;
}

bool FtpWrapper::isBreak(CURLcode result, bool sftp)
{
    // A link that broke part way: 18 when libcurl got fewer bytes than
    // announced or the server's reply says the transfer failed, 55 and 56
    // when the connection failed while sending or receiving (which one is
    // a matter of timing). Over SFTP a lost session shows as an error of
    // the SSH layer.
    return result == CURLE_PARTIAL_FILE || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR ||
           (sftp && result == CURLE_SSH);
}

FtpWrapper::TransferFailure FtpWrapper::classifyTransferFailure(CURLcode result, const std::string &replyText,
                                                                bool resumed, bool sftp)
{
    const auto refusal = serverRefusal(replyText);
    const bool fullDisk = refusal && isFullDiskReply(*refusal);
    // The command that continues the file part way was refused: APPE
    // (libcurl's 25, "Failed FTP upload"), REST (31), or the RETR after it.
    // The server will not resume (proftpd's default for uploads); the file
    // goes again from byte 0. Only a full disk stays a refusal.
    const bool restartCommandRefused = result == CURLE_UPLOAD_FAILED || result == CURLE_FTP_COULDNT_USE_REST ||
                                       result == CURLE_BAD_DOWNLOAD_RESUME || result == CURLE_FTP_COULDNT_RETR_FILE;
    if (resumed && !sftp && restartCommandRefused && !fullDisk)
        return TransferFailure::RestartRefused;
    if (refusal)
        return TransferFailure::Refused;
    // STOR refused with a transient reply (450 busy, 451 local error, 425
    // no data connection): tried again like a break.
    if (isBreak(result, sftp) || (!sftp && result == CURLE_UPLOAD_FAILED && lastFailureReply(replyText)))
        return TransferFailure::Break;
    return TransferFailure::Final;
}

// --- MFMT ---

std::string FtpWrapper::mfmtTimeText(platform::Date date)
{
    const std::time_t t = static_cast<std::time_t>(platform::unixTimeFromDate(date));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

std::optional<std::string> FtpWrapper::serverPathForURL(const std::string &url)
{
    const ServerInfoPtr info = serverInfo();
    std::string root = info ? info->rootFolderPath() : std::string();
    if (info && root.empty()) {
        // FTP URLs are relative to the login folder; learn it once. After a
        // failed PWD the path is not known: "/" in its place would name
        // another file of the same name outside the login folder.
        const auto learnt = learnRootFolderPath(baseServerURL());
        if (!learnt)
            return std::nullopt;
        root = *learnt;
        info->setRootFolderPath(root);
    }
    const std::string path = urlPath(url);
    if (root.empty() || root == "/")
        return path;
    if (root.back() == '/')
        root.pop_back();
    return root + path;
}

void FtpWrapper::modifyDateTimeForServerFile(platform::Date date, const KQMetadataPtr &file)
{
    if (!file)
        return;
    // Without the file's path on the server its date stays as the upload
    // left it.
    const auto path = serverPathForURL(file->path);
    if (!path)
        return;
    const std::string command = "MFMT " + mfmtTimeText(date) + " " + *path;
    (void)curl_runCommandWithoutBodyWithPathError(command, baseServerURL(), nullptr);
}

#include "browser/FileCompressor.h"

#include "browser/ArchiveEntryNames.h"
#include "browser/RarArchive.h"
#include "browser/ZipFile.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ProcessEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <unordered_set>
#include <vector>

#include <zlib.h>

namespace {

// How one entry ended: written, passed over (extraction goes on), or a
// failure that ends the extraction.
enum class Outcome { Written, Skipped, Stop };

std::string lowercase(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

constexpr size_t kWritePiece = 64 * 1024;

bool diskFailure(int code)
{
    return code == ENOSPC || code == EDQUOT || code == EIO || code == EROFS;
}

bool noRoom(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Writes entries below one target folder, never through a link and never over
// a folder.
class TargetTree {
public:
    explicit TargetTree(std::string root) : root_(std::move(root)) {}

    // Creates the folders leading to the entry (the first count components);
    // false when one of them is taken by something that is not a folder.
    bool makeFolders(const std::vector<std::string> &parts, size_t count, std::string *path)
    {
        std::string p = root_;
        for (size_t i = 0; i < count; i++) {
            p += "/" + parts[i];
            if (made_.count(p))
                continue; // made by this extraction, and only ever replaced by nothing
            auto err = platform::fs::createDirectory(p, false);
            if (err && (err->code != EEXIST || !platform::fs::isDirectory(p)))
                return false;
            made_.insert(p);
        }
        *path = p;
        return true;
    }

    // Streams one entry into a staged file beside its destination, which
    // takes the entry's name once `read` has given every byte and `finish`
    // accepted the entry. `read` fills the buffer and answers the count, 0 at
    // the end, negative on a failure. limit bounds the bytes written.
    Outcome writeFile(const std::vector<std::string> &parts, uint64_t limit,
                      const std::function<long(char *, size_t)> &read, const std::function<bool()> &finish,
                      std::vector<char> &buffer)
    {
        std::string folder;
        if (!makeFolders(parts, parts.size() - 1, &folder))
            return Outcome::Skipped;
        platform::Error error;
        auto file = platform::fs::StagedFile::create(folder, parts.back(), 0644, &error);
        if (!file)
            return stopOrSkip(error.code);
        uint64_t written = 0;
        for (;;) {
            // A quit ends the extraction between blocks; the staged file
            // goes with `file`, the entries done stay whole.
            if (platform::processEnding())
                return Outcome::Stop;
            long n = read(buffer.data(), buffer.size());
            if (n < 0)
                return Outcome::Stop; // the staged file goes with `file`
            if (n == 0)
                break;
            written += uint64_t(n);
            if (written > limit)
                return Outcome::Stop;
            // Written in pieces: one write of a whole mebibyte costs the
            // kernel several times what the same bytes cost in 64 KiB writes.
            for (size_t at = 0; at < size_t(n); at += kWritePiece)
                if (auto err = file->write(buffer.data() + at, std::min(kWritePiece, size_t(n) - at))) {
                    fullDisk_ = fullDisk_ || noRoom(err->code);
                    return Outcome::Stop;
                }
        }
        if (!finish())
            return Outcome::Stop;
        // A name the file system refuses (too long, or a folder took it)
        // passes the entry over; a failing disk ends the extraction.
        if (auto err = file->commit())
            return stopOrSkip(err->code);
        return Outcome::Written;
    }

    // A write met a full disk (or the user's quota).
    bool metFullDisk() const { return fullDisk_; }

private:
    Outcome stopOrSkip(int code)
    {
        fullDisk_ = fullDisk_ || noRoom(code);
        return diskFailure(code) ? Outcome::Stop : Outcome::Skipped;
    }

    std::string root_;
    std::unordered_set<std::string> made_; // folders this extraction made or found
    bool fullDisk_ = false;
};

uint64_t freeSpace(const std::string &folder)
{
    auto free = platform::fs::freeDiskSpace(folder);
    if (!free)
        return 0;
    return *free > FileCompressor::kFreeSpaceMargin ? *free - FileCompressor::kFreeSpaceMargin : 0;
}

} // namespace

std::optional<std::string> FileCompressor::decompressFile(const std::string &archivePath, const std::string &parentFolder)
{
    std::string extension = lowercase(platform::path::pathExtension(archivePath));
    ranOutOfSpace_ = false;
    // The new folder is claimed before it is made and until its last entry
    // is written: a Delete, Move or Rename of it (or of a folder holding it)
    // by any road waits or is refused meanwhile, and never leaves the
    // extraction writing into a folder that is gone.
    std::optional<platform::FileCoordinator::Hold> claim;
    auto target = destFolderWithZipFilePath(archivePath, parentFolder, &claim);
    if (!target)
        return std::nullopt;
    // The archive is read under coordination too, so a delete or move of it
    // waits until the extraction is done.
    platform::FileCoordinator().coordinateReadingItemAtURL(archivePath, 0, [&](const std::string &archive) {
        if (extension == "zip")
            unzipFile(archive, *target);
        else if (extension == "rar" || extension == "cbr")
            unrarFile(archive, *target);
    });
    if (ranOutOfSpace_) {
        // Found before the first entry or while writing: the folder goes
        // whole, so no partial copy of the archive looks like its contents.
        (void)platform::fs::removeItem(*target);
        return std::nullopt;
    }
    return target;
}

std::optional<std::string> FileCompressor::destFolderWithZipFilePath(const std::string &archivePath,
                                                                     const std::string &parentFolder,
                                                                     std::optional<platform::FileCoordinator::Hold> *claim)
{
    std::string base = platform::path::stringByDeletingPathExtension(platform::path::lastPathComponent(archivePath));
    if (base.empty())
        return std::nullopt;
    platform::fs::createDirectory(parentFolder, true);
    for (int n = 1; n <= 999; n++) {
        std::string candidate = platform::path::stringByAppendingPathComponent(
            parentFolder, n == 1 ? base : base + " " + std::to_string(n));
        if (claim)
            *claim = platform::FileCoordinator::claimWritingItems({candidate}, 0);
        // One mkdir per candidate: an item of that name, whatever it is and
        // whoever made it a moment ago, means the name is taken.
        auto err = platform::fs::createDirectory(candidate, false);
        if (!err)
            return candidate;
        if (claim)
            claim->reset();
        if (err->code != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

void FileCompressor::unzipFile(const std::string &archivePath, const std::string &targetFolder)
{
    if (!platform::fs::isRegularFile(archivePath, true))
        return;
    try {
        std::vector<char> buffer(kBufferSize);
        ZipFile zip(archivePath, ZipFile::ModeUnzip);
        std::vector<ZipFileInfo> infos = zip.listFileInZipInfos();

        std::vector<std::optional<std::vector<std::string>>> paths;
        paths.reserve(infos.size());
        uint64_t declared = 0;
        for (const auto &info : infos) {
            std::optional<std::vector<std::string>> parts;
            if (info.length > 0 && !info.crypted && info.name && info.name->rfind("__MACOSX", 0) != 0)
                parts = ArchiveEntryNames::relativePath(*info.name);
            if (parts)
                declared += info.length;
            paths.push_back(std::move(parts));
        }
        // Declared sizes bound what minizip gives back, so they bound the
        // bytes this extraction writes.
        if (declared > freeSpace(targetFolder)) {
            ranOutOfSpace_ = true;
            return;
        }

        TargetTree tree(targetFolder);
        for (size_t i = 0; i < infos.size(); i++) {
            // Entries are made current by position, so each file gets its own
            // entry's data whatever its name decoded to.
            if (i == 0)
                zip.goToFirstFileInZip();
            else if (!zip.goToNextFileInZip())
                break;
            if (!paths[i])
                continue;
            std::unique_ptr<ZipReadStream> stream = zip.readCurrentFileInZip();
            // minizip checks the CRC only when the whole declared size was
            // read; damaged deflate data can end the stream early without an
            // error. The bytes given are counted and checked here, so a short
            // or wrong entry is never kept.
            uint64_t given = 0;
            uLong crc = crc32(0L, Z_NULL, 0);
            Outcome outcome = tree.writeFile(
                *paths[i], infos[i].length,
                [&](char *to, size_t length) {
                    int n = stream->readDataWithBuffer(to, unsigned(length));
                    if (n > 0) {
                        given += uint64_t(n);
                        crc = crc32(crc, reinterpret_cast<const Bytef *>(to), uInt(n));
                    }
                    return long(n);
                },
                [&] {
                    if (given != infos[i].length || uint32_t(crc) != infos[i].crc32)
                        return false;
                    try {
                        stream->finishedReading();
                        return true;
                    } catch (const ZipException &) {
                        return false;
                    }
                },
                buffer);
            if (outcome == Outcome::Stop)
                break;
        }
        ranOutOfSpace_ = tree.metFullDisk();
        zip.close();
    } catch (const std::exception &) {
        // A damaged archive ends the extraction; what was written stays.
    }
}

void FileCompressor::unrarFile(const std::string &archivePath, const std::string &targetFolder)
{
    try {
        RarArchive rar;
        if (!rar.open(archivePath)) {
            rar.close();
            return;
        }
        const std::string locale = platform::Locale::currentLocaleIdentifier();
        const auto &entries = rar.entries();
        std::vector<std::optional<std::vector<std::string>>> paths;
        uint64_t declared = 0;
        for (const auto &entry : entries) {
            std::optional<std::vector<std::string>> parts;
            // Links are passed over and the extraction goes on: libarchive
            // gives no data for one (the header's CRC is its target's), and an
            // extraction never makes links.
            if (!entry.encrypted && !entry.isLink) {
                if (auto name = ArchiveEntryNames::decode(entry.storedName, locale))
                    parts = ArchiveEntryNames::relativePath(entry.isDirectory && !name->empty() && name->back() == '/'
                                                                ? name->substr(0, name->size() - 1)
                                                                : *name);
            }
            if (parts && !entry.isDirectory)
                declared += entry.size.value_or(0);
            paths.push_back(std::move(parts));
        }
        if (declared > freeSpace(targetFolder)) {
            ranOutOfSpace_ = true;
            rar.close();
            return;
        }

        TargetTree tree(targetFolder);
        std::vector<char> buffer(kBufferSize);
        for (size_t i = 0; i < entries.size(); i++) {
            if (!paths[i])
                continue;
            if (entries[i].isDirectory) {
                std::string made;
                tree.makeFolders(*paths[i], paths[i]->size(), &made);
                continue;
            }
            // An entry without a size is bounded by the room left on the disk.
            uint64_t limit = entries[i].size ? *entries[i].size : freeSpace(targetFolder);
            if (!rar.extract(i))
                break;
            Outcome outcome = tree.writeFile(
                *paths[i], limit, [&](char *to, size_t length) { return rar.readData(to, length); },
                [] { return true; }, buffer);
            if (outcome == Outcome::Stop)
                break;
        }
        ranOutOfSpace_ = tree.metFullDisk();
        rar.close();
    } catch (const std::exception &) {
    }
}

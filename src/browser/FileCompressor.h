// FileCompressor: extracts an archive of the documents folder into a new
// folder beside it ("Photos.zip" into "Photos", or "Photos 2" ... "Photos
// 999" when taken). Zip archives go through ZipFile, RAR and CBR archives
// through RarArchive; any other extension leaves the new folder empty.
//
// What extraction promises:
//  - nothing is written outside the target folder: names are checked by
//    ArchiveEntryNames, files are created new (O_EXCL, O_NOFOLLOW) in the
//    folder and renamed into place, links and modes in the archive are never
//    applied, and a path that meets a file where a folder must be is skipped;
//  - no broken file looks whole: each entry is written to a hidden temporary
//    file that is renamed to its name only after every byte was read and
//    written, their count equals the entry's declared size and their CRC
//    the entry's CRC; a failure removes it and ends the extraction;
//  - the disk is not filled: when the declared sizes of the entries exceed
//    the free space less kFreeSpaceMargin nothing is extracted; a write that meets a full disk removes its file and ends the
//    extraction. Either way decompressFile leaves no folder behind and
//    ranOutOfSpace() says so, for the caller to tell the user;
//  - zip entries that are encrypted, have no decodable name, are empty, or
//    lie below "__MACOSX" are skipped; encrypted RAR entries are skipped and
//    RAR folder entries become folders.
// A damaged archive ends the extraction quietly: files written before the
// damage stay. So does the end of the process (ProcessEnd.h): the entry
// being written is dropped at its next block with its staged file. Only a
// lack of space is reported (ranOutOfSpace); the caller reloads its listing.
//
// Threads: runs synchronously on the caller's queue (a high-priority global
// queue); a new object per extraction, touching only the file system.
#pragma once

#include "platform/foundation/FileCoordinator.h"

#include <cstdint>
#include <optional>
#include <string>

class FileCompressor {
public:
    static constexpr size_t kBufferSize = 1 << 20;
    static constexpr uint64_t kFreeSpaceMargin = 1 << 20;

    FileCompressor() = default;

    // Chooses and creates the target folder in parentFolder and extracts the
    // archive into it. Answers the folder made, nothing when none could be
    // or when the extraction ran out of space (the folder is then removed).
    std::optional<std::string> decompressFile(const std::string &archivePath, const std::string &parentFolder);
    // The last extraction stopped, or never started, for lack of space.
    bool ranOutOfSpace() const { return ranOutOfSpace_; }

    // The archive's name without its extension, or with " 2" ... " 999"
    // appended, inside parentFolder: the first candidate that one mkdir
    // creates (an existing item of that name means taken). The parent folder
    // is created first when missing. Nothing when all are taken. With claim,
    // each candidate is claimed for writing before it is tried, and the
    // claim of the folder made is left there.
    std::optional<std::string> destFolderWithZipFilePath(const std::string &archivePath, const std::string &parentFolder,
                                                         std::optional<platform::FileCoordinator::Hold> *claim = nullptr);

    void unzipFile(const std::string &archivePath, const std::string &targetFolder);
    void unrarFile(const std::string &archivePath, const std::string &targetFolder);

private:
    bool ranOutOfSpace_ = false;
};

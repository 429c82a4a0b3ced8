// RarArchive: the thin reader that RAR and CBR extraction uses, over
// libarchive's RAR (1.5 to 4) and RAR 5 readers. Four operations: open, list
// the entries (one pass over the headers), extract one entry, close.
//
// An entry is extracted by reading its data in chunks (the caller's buffer),
// never whole into memory. Extracting entries in list order reads the archive
// once more from the start; going back to an earlier entry re-reads from the
// start.
//
// The data of an entry is checked against the CRC-32 of its header: for RAR 4
// archives the headers are walked here once for those values (libarchive does
// not check stored entries), RAR 5 data is checked by libarchive itself.
//
// Threads: one thread at a time per object.
#pragma once

#include "platform/foundation/UserFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct archive;

class RarArchive {
public:
    struct Entry {
        std::string storedName;        // the name's bytes as the archive holds them
        std::optional<uint64_t> size;  // uncompressed size, when the header gives one
        bool isDirectory = false;
        bool isLink = false;           // a symbolic or hard link: no data of its own
        bool encrypted = false;
        std::optional<uint32_t> crc32; // the data's CRC-32, when the headers could be read for it
    };

    RarArchive() = default;
    ~RarArchive();
    RarArchive(const RarArchive &) = delete;
    RarArchive &operator=(const RarArchive &) = delete;

    // Opens the archive and reads every header. False (and nothing listed)
    // when it cannot be opened or is not a RAR archive; a header that fails
    // further on ends the list there.
    bool open(const std::string &path);
    const std::vector<Entry> &entries() const { return entries_; }
    // Extraction of one entry: extract() positions the reader at the entry's
    // data (false when it cannot be reached or is encrypted); readData() then
    // fills the buffer and answers the count, 0 at the entry's end, negative
    // when the data is damaged (a CRC mismatch included).
    bool extract(size_t index);
    long readData(char *buffer, size_t length);
    void close();

private:
    bool openReader();
    bool seekTo(size_t index);
    void readRar4Checksums();

    std::vector<Entry> entries_;
    archive *reader_ = nullptr;
    // The archive, opened once by open(): every pass of reader_ and the
    // walk for checksums read it.
    std::unique_ptr<platform::fs::UserFile> file_;
    size_t nextIndex_ = 0; // index of the header the reader will read next
    size_t current_ = 0;   // the entry extract() positioned at
    uint32_t runningCrc_ = 0;
};

// ZipFile: one zip archive opened through minizip, for reading entry by entry
// (mode 0) or for writing new entries (mode 1 creates the archive, mode 2
// adds to an existing one). Every failure is thrown as a ZipException whose
// reason names the archive.
//
// Entry names that are not UTF-8 are decoded by the current locale
// (ArchiveEntryNames); an entry whose name cannot be decoded has no name.
//
// Sizes and places of entries come from each entry's central-directory
// record with its zip64 extra field read here, so entries and archives of
// any size read whole: the minizip reader walks the directory, names and
// dates, but keeps 32-bit sizes and offsets whenever a record sends it to
// the zip64 field. Entries without a password are read here too (stored or
// deflated); a password goes through minizip's own decrypting reader.
//
// Threads: one thread at a time per object. The read and write streams hold
// the archive's handle and must not outlive the ZipFile.
#pragma once

#include "platform/foundation/Date.h"
#include "platform/foundation/FileManager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A failure of a zip archive: minizip's error code (0 when there is none)
// and the reason text.
class ZipException : public std::runtime_error {
public:
    ZipException(int error, const std::string &reason) : std::runtime_error(reason), error_(error) {}
    int error() const { return error_; }

private:
    int error_;
};

// What the archive says about one entry.
struct ZipFileInfo {
    std::optional<std::string> name; // decoded name; nullopt when undecodable
    uint64_t length = 0;             // uncompressed size
    int level = 0;                   // 0 stored, -1 default, 9 best, 1 fastest
    bool crypted = false;
    uint64_t size = 0;               // compressed size
    platform::Date date = 0;
    uint32_t crc32 = 0;
};

// Reads the current entry's uncompressed bytes. Owned by the caller; made by
// ZipFile::readCurrentFileInZip.
class ZipReadStream {
public:
    struct Source; // where the bytes come from (ZipFile.cpp)
    ZipReadStream(std::unique_ptr<Source> source, std::string archive);
    ~ZipReadStream();
    ZipReadStream(const ZipReadStream &) = delete;
    ZipReadStream &operator=(const ZipReadStream &) = delete;

    // Up to length bytes into buffer; the count, 0 at the end, negative on an
    // error (minizip's code).
    int readDataWithBuffer(char *buffer, unsigned length);
    // Closes the entry. Throws "Error closing '%@'" with code -105 when the
    // bytes read do not match the entry's CRC-32 (a damaged entry, or an
    // encrypted one read without its password).
    void finishedReading();

private:
    std::unique_ptr<Source> source_;
    std::string archive_;
    bool open_ = true;
};

// Takes the data of one new entry in a writable archive.
class ZipWriteStream {
public:
    ZipWriteStream(void *zipFile, std::string entryName) : zip_(zipFile), name_(std::move(entryName)) {}
    ~ZipWriteStream();
    ZipWriteStream(const ZipWriteStream &) = delete;
    ZipWriteStream &operator=(const ZipWriteStream &) = delete;

    void writeData(const std::string &data);
    void finishedWriting();

private:
    void *zip_;
    std::string name_;
    bool open_ = true;
};

class ZipFile {
public:
    enum Mode { ModeUnzip = 0, ModeCreate = 1, ModeAppend = 2 };

    ZipFile(const std::string &fileName, int mode);
    ~ZipFile();
    ZipFile(const ZipFile &) = delete;
    ZipFile &operator=(const ZipFile &) = delete;

    const std::string &fileName() const { return fileName_; }
    int mode() const { return mode_; }

    uint64_t numFilesInZip();
    // All entries in archive order; leaves the last one current.
    std::vector<ZipFileInfo> listFileInZipInfos();
    void goToFirstFileInZip();
    bool goToNextFileInZip();
    bool locateFileInZip(const std::string &name);
    ZipFileInfo getCurrentFileInZipInfo();
    std::unique_ptr<ZipReadStream> readCurrentFileInZip();
    std::unique_ptr<ZipReadStream> readCurrentFileInZipWithPassword(const std::string &password);

    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string &name, int compressionLevel);
    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string &name, platform::Date fileDate, int compressionLevel);
    std::unique_ptr<ZipWriteStream> writeFileInZipWithName(const std::string &name, platform::Date fileDate, int compressionLevel,
                                                           const std::string &password, uint32_t crc32);

    void close();

private:
    struct Record; // the current entry's central-directory record
    [[noreturn]] void fail(int error, const char *format) const;
    Record currentRecord(const char *failure);
    uint64_t prefixLength(const char *failure);
    void requireUnzip() const;
    std::unique_ptr<ZipReadStream> openCurrent(const char *password);
    std::unique_ptr<ZipWriteStream> openNewEntry(const std::string &name, platform::Date fileDate, int compressionLevel,
                                                 const char *password, uint32_t crc32);

    std::string fileName_;
    int mode_;
    void *zip_ = nullptr;   // writer (modes 1, 2)
    void *unzip_ = nullptr; // reader (mode 0)
    std::shared_ptr<platform::fs::UserFile> file_; // the archive's bytes (mode 0)
    std::optional<uint64_t> prefix_; // bytes before the archive proper (a self-extractor's stub)
    // The compressed bytes of a deflated entry on their way to zlib: one
    // buffer lent to each entry in turn, so extracting many small entries
    // does not allocate (or map) a fresh 256 KiB per entry. A stream still
    // holding it when the next opens makes the next take its own.
    std::shared_ptr<std::vector<char>> entryInput_;
};

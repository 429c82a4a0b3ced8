#include "browser/RarArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <locale.h>
#include <unistd.h>

namespace {

// libarchive turns the names it decodes (RAR 5 names, RAR 4 Unicode names)
// into the character set of the calling thread's locale, and under the "C"
// locale a name outside ASCII is dropped altogether. The reader's calls
// therefore run under a UTF-8 locale, set for this thread only.
class Utf8Locale {
public:
    Utf8Locale()
    {
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (utf8)
            previous_ = uselocale(utf8);
    }
    ~Utf8Locale()
    {
        if (previous_)
            uselocale(previous_);
    }
    Utf8Locale(const Utf8Locale &) = delete;
    Utf8Locale &operator=(const Utf8Locale &) = delete;

private:
    locale_t previous_ = locale_t(0);
};

} // namespace

RarArchive::~RarArchive()
{
    close();
}

bool RarArchive::openReader()
{
    if (reader_) {
        archive_read_free(reader_);
        reader_ = nullptr;
    }
    reader_ = archive_read_new();
    if (!reader_)
        return false;
    archive_read_support_format_rar(reader_);
    archive_read_support_format_rar5(reader_);
    nextIndex_ = 0;
    // Every pass reads the file open() opened, from its start: what is
    // extracted is what was listed, whatever the name leads to meanwhile.
    if (!file_ || ::lseek(file_->descriptor(), 0, SEEK_SET) != 0 ||
        archive_read_open_fd(reader_, file_->descriptor(), 1 << 16) != ARCHIVE_OK) {
        archive_read_free(reader_);
        reader_ = nullptr;
        return false;
    }
    return true;
}

bool RarArchive::open(const std::string &path)
{
    close();
    Utf8Locale names;
    // Opened once, by the user-file opener: a regular file only, never a
    // pipe or a device named like an archive.
    file_ = platform::fs::UserFile::open(path);
    if (!openReader())
        return false;
    archive_entry *entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(reader_, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            break;
        Entry e;
        // Names libarchive has decoded (RAR 5 names, RAR 4 Unicode names) are
        // asked for as UTF-8; a RAR 4 name kept as its bytes (which need not
        // be UTF-8) comes back as those bytes, for the caller to decode.
        const char *name = archive_entry_pathname_utf8(entry);
        if (!name)
            name = archive_entry_pathname(entry);
        if (name)
            e.storedName = name;
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0)
            e.size = uint64_t(archive_entry_size(entry));
        e.isDirectory = archive_entry_filetype(entry) == AE_IFDIR;
        e.isLink = archive_entry_filetype(entry) == AE_IFLNK || archive_entry_symlink(entry) != nullptr ||
                   archive_entry_hardlink(entry) != nullptr;
        e.encrypted = archive_entry_is_encrypted(entry) != 0;
        entries_.push_back(std::move(e));
        nextIndex_++;
        if (archive_read_data_skip(reader_) < ARCHIVE_WARN)
            break;
    }
    if (entries_.empty() && archive_format(reader_) == 0) {
        close();
        return false;
    }
    readRar4Checksums();
    return true;
}

void RarArchive::readRar4Checksums()
{
    // RAR 1.5-4.x blocks: CRC16, type, flags, header size; a block with
    // flag 0x8000 is followed by data whose size is the 32-bit value after
    // the header size (a file header's packed size, with its high half at
    // offset 32 when flag 0x100 is set). A file header (0x74) keeps the
    // data's CRC-32 at offset 16. File headers come in the order libarchive
    // lists its entries.
    const platform::fs::UserFile *in = file_.get();
    char marker[7];
    if (!in || in->readAt(0, marker, 7) != 7 || std::string(marker, 7) != std::string("Rar!\x1a\x07\x00", 7))
        return;
    auto u16 = [](const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    auto u32 = [&](const unsigned char *p) { return u16(p) | u16(p + 2) << 16; };
    std::vector<uint32_t> crcs;
    uint64_t pos = 7;
    for (;;) {
        unsigned char h[40] = {};
        const long read = in->readAt(pos, reinterpret_cast<char *>(h), sizeof h);
        size_t got = read > 0 ? size_t(read) : 0;
        if (got < 7)
            break;
        uint32_t type = h[2], flags = u16(h + 3), headSize = u16(h + 5);
        if (headSize < 7 || type == 0x7b)
            break;
        uint64_t dataSize = 0;
        if (type == 0x74) {
            if (got < 32 || headSize < 32)
                break;
            dataSize = u32(h + 7);
            if ((flags & 0x100) && got >= 40)
                dataSize |= uint64_t(u32(h + 32)) << 32;
            crcs.push_back(u32(h + 16));
        } else if (flags & 0x8000) {
            if (got < 11)
                break;
            dataSize = u32(h + 7);
        }
        pos += headSize + dataSize;
    }
    if (crcs.size() < entries_.size())
        return; // the walk and libarchive disagree: leave the check to libarchive
    for (size_t i = 0; i < entries_.size(); i++)
        entries_[i].crc32 = crcs[i];
}

bool RarArchive::seekTo(size_t index)
{
    Utf8Locale names;
    if (!reader_ || index < nextIndex_) {
        if (!openReader())
            return false;
    }
    archive_entry *entry = nullptr;
    while (nextIndex_ <= index) {
        int r = archive_read_next_header(reader_, &entry);
        if (r < ARCHIVE_WARN || r == ARCHIVE_EOF)
            return false;
        nextIndex_++;
        if (nextIndex_ <= index && archive_read_data_skip(reader_) < ARCHIVE_WARN)
            return false;
    }
    return true;
}

bool RarArchive::extract(size_t index)
{
    if (index >= entries_.size() || entries_[index].encrypted || !seekTo(index))
        return false;
    current_ = index;
    runningCrc_ = uint32_t(::crc32(0, nullptr, 0));
    return true;
}

long RarArchive::readData(char *buffer, size_t length)
{
    if (!reader_)
        return -1;
    la_ssize_t n = archive_read_data(reader_, buffer, length);
    if (n < 0)
        return -1;
    if (n > 0) {
        runningCrc_ = uint32_t(::crc32(runningCrc_, reinterpret_cast<const Bytef *>(buffer), uInt(n)));
    } else if (entries_[current_].crc32 && *entries_[current_].crc32 != runningCrc_) {
        return -1;
    }
    return long(n);
}

void RarArchive::close()
{
    if (reader_)
        archive_read_free(reader_);
    reader_ = nullptr;
    file_.reset();
    entries_.clear();
    nextIndex_ = 0;
}

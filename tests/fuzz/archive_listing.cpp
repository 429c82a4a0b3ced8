// A whole archive, held in a memory file and read the way extraction reads
// it: listed as a zip (ZipFile) and as a RAR archive (RarArchive, libarchive
// with the walk over RAR 4 headers for the data checksums), every entry name
// decoded and checked as a path below the target folder, then the first
// entries' data read (a bounded amount, so a small archive that inflates
// hugely stays fast).
//
// A crash: a listed name that is not UTF-8, or a path accepted for an entry
// whose component could climb out of the target folder.
#include "FuzzKit.h"

#include "browser/ArchiveEntryNames.h"
#include "browser/RarArchive.h"
#include "browser/ZipFile.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Utf8.h"

#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kEntriesRead = 8;
constexpr size_t kBytesRead = 256 * 1024;

void checkName(const std::string &name)
{
    fuzzkit::check(platform::isValidUTF8(name), "a listed name is not UTF-8", name);
    if (auto parts = ArchiveEntryNames::relativePath(name)) {
        for (const auto &part : *parts)
            fuzzkit::check(!part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
                               part.find('\0') == std::string::npos,
                           "an accepted component is not a plain name", name);
    }
}

void readZip(const std::string &path)
{
    try {
        ZipFile zip(path, ZipFile::ModeUnzip);
        const auto infos = zip.listFileInZipInfos();
        for (const auto &info : infos)
            if (info.name)
                checkName(*info.name);
        static std::vector<char> buffer(16 * 1024);
        size_t total = 0;
        for (size_t i = 0; i < infos.size() && i < kEntriesRead && total < kBytesRead; i++) {
            if (i == 0)
                zip.goToFirstFileInZip();
            else if (!zip.goToNextFileInZip())
                break;
            if (infos[i].crypted)
                continue;
            auto stream = zip.readCurrentFileInZip();
            int got;
            while (total < kBytesRead && (got = stream->readDataWithBuffer(buffer.data(), unsigned(buffer.size()))) > 0)
                total += size_t(got);
            try {
                stream->finishedReading();
            } catch (const ZipException &) {
            }
        }
        zip.close();
    } catch (const ZipException &) {
        // Not a zip archive, or a damaged one: the reader says so.
    }
}

void readRar(const std::string &path)
{
    RarArchive rar;
    if (!rar.open(path))
        return;
    const std::string locale = platform::Locale::currentLocaleIdentifier();
    for (const auto &entry : rar.entries()) {
        if (auto name = ArchiveEntryNames::decode(entry.storedName, locale)) {
            checkName(*name);
            if (entry.isDirectory && !name->empty() && name->back() == '/')
                checkName(name->substr(0, name->size() - 1));
        }
    }
    static std::vector<char> buffer(16 * 1024);
    size_t total = 0;
    for (size_t i = 0; i < rar.entries().size() && i < kEntriesRead && total < kBytesRead; i++) {
        if (rar.entries()[i].isDirectory || !rar.extract(i))
            continue;
        long got;
        while (total < kBytesRead && (got = rar.readData(buffer.data(), buffer.size())) > 0)
            total += size_t(got);
    }
    rar.close();
}

// The archive lives in memory: a file on a busy disk can take over a second
// to write, which the fuzzer would report as a slow input. The readers open
// it by its /proc path, as they would open any file.
int archiveFd = -1;
std::string archivePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Names that are not UTF-8 are decoded as Shift-JIS, then EUC-JP.
    platform::Locale::setCurrentLocaleIdentifierForTesting("ja_JP");
    archiveFd = ::memfd_create("archive", MFD_CLOEXEC);
    fuzzkit::check(archiveFd >= 0, "no memory file for the archive");
    archivePath = "/proc/self/fd/" + std::to_string(archiveFd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzkit::check(::ftruncate(archiveFd, 0) == 0, "the memory file cannot be emptied");
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(archiveFd, data + done, size - done, off_t(done));
        fuzzkit::check(n > 0, "the memory file cannot be written");
        done += size_t(n);
    }
    readZip(archivePath);
    readRar(archivePath);
    return 0;
}

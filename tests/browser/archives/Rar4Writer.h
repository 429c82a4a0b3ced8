// Writes RAR 4 archives with stored (uncompressed) entries, so that the tests
// have RAR input: no Debian tool writes RAR. Headers follow the RAR 1.5-4.x
// layout: the marker, the main header, one file header per entry (host Unix,
// stored method), the end-of-archive header; header CRCs are the low 16 bits
// of the CRC-32 of the header after its CRC field.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct Rar4Entry {
    std::string name;       // stored bytes, written as they are unless `unicode`
    std::string data;       // the entry's content
    bool directory = false; // a folder entry (no data)
    bool encrypted = false; // the password flag set (data stored as given)
    bool symlink = false;   // a symbolic link whose target is `data`
    bool unicode = false;   // `name` is UTF-8 (BMP only), stored in RAR's Unicode form
};

// The archive's bytes.
std::string rar4Archive(const std::vector<Rar4Entry> &entries);

} // namespace testsupport

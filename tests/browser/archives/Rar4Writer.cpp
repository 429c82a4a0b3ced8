#include "Rar4Writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace testsupport {

namespace {

void put16(std::string &out, uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(std::string &out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

uint32_t crc(const std::string &bytes)
{
    return uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

// A header: its CRC, then the body (type onwards).
std::string header(const std::string &body)
{
    std::string out;
    put16(out, crc(body) & 0xffff);
    return out + body;
}

// The UTF-16 code units of a UTF-8 text within the BMP.
std::vector<uint16_t> utf16(const std::string &utf8)
{
    std::vector<uint16_t> units;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int length = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
        uint32_t v = length == 1 ? c : length == 2 ? c & 0x1f : c & 0x0f;
        for (int k = 1; k < length; ++k)
            v = v << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3f);
        units.push_back(uint16_t(v));
        i += size_t(length);
    }
    return units;
}

// RAR 4's Unicode name field: an ASCII stand-in, a NUL, then the encoded
// name: a high byte, then per four characters a flags byte (two bits each,
// first character in the top bits) followed by the characters; flag 2 is a
// whole code unit, low byte first.
std::string unicodeNameField(const std::string &utf8)
{
    const std::vector<uint16_t> units = utf16(utf8);
    std::string field;
    for (uint16_t u : units)
        field += u < 0x80 ? char(u) : '_';
    field += '\0';
    field += '\0'; // high byte, unused by flag 2
    for (size_t at = 0; at < units.size(); at += 4) {
        const size_t count = std::min<size_t>(4, units.size() - at);
        unsigned flags = 0;
        for (size_t k = 0; k < count; ++k)
            flags |= 2u << (6 - 2 * k);
        field += char(flags);
        for (size_t k = 0; k < count; ++k) {
            field += char(units[at + k] & 0xff);
            field += char(units[at + k] >> 8);
        }
    }
    return field;
}

} // namespace

std::string rar4Archive(const std::vector<Rar4Entry> &entries)
{
    std::string out("Rar!\x1a\x07\x00", 7);
    std::string main;
    main += char(0x73);
    put16(main, 0);  // flags
    put16(main, 13); // header size
    put16(main, 0);
    put32(main, 0);
    out += header(main);

    const uint32_t dosTime = (uint32_t(2020 - 1980) << 25) | (1u << 21) | (2u << 16) | (3u << 11) | (4u << 5) | 3u;
    for (const auto &e : entries) {
        std::string data = e.directory ? std::string() : e.data;
        uint32_t flags = 0x8000;
        if (e.directory)
            flags |= 0x00e0;
        if (e.encrypted)
            flags |= 0x0004;
        if (e.unicode)
            flags |= 0x0200;
        const std::string name = e.unicode ? unicodeNameField(e.name) : e.name;
        std::string h;
        h += char(0x74);
        put16(h, flags);
        put16(h, uint32_t(32 + name.size()));
        put32(h, uint32_t(data.size())); // packed size
        put32(h, uint32_t(data.size())); // unpacked size
        h += char(3);                    // host OS: Unix
        put32(h, crc(data));
        put32(h, dosTime);
        h += char(29);   // version needed: 2.9
        h += char(0x30); // method: store
        put16(h, uint32_t(name.size()));
        put32(h, e.directory ? 040755 : e.symlink ? 0120777 : 0100644);
        h += name;
        out += header(h);
        out += data;
    }
    std::string end;
    end += char(0x7b);
    put16(end, 0x4000);
    put16(end, 7);
    out += header(end);
    return out;
}

} // namespace testsupport

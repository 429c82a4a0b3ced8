#include "Rar4Writer.h"

#include <zlib.h>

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
        std::string h;
        h += char(0x74);
        put16(h, flags);
        put16(h, uint32_t(32 + e.name.size()));
        put32(h, uint32_t(data.size())); // packed size
        put32(h, uint32_t(data.size())); // unpacked size
        h += char(3);                    // host OS: Unix
        put32(h, crc(data));
        put32(h, dosTime);
        h += char(29);   // version needed: 2.9
        h += char(0x30); // method: store
        put16(h, uint32_t(e.name.size()));
        put32(h, e.directory ? 040755 : 0100644);
        h += e.name;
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

// The FTP client as the listing fuzz targets drive it: one wrapper per
// server charset, never connected, whose listing parsers get the fuzzer's
// bytes as a server's reply body.
//
// The first input byte picks the charset: 0 leaves the setting out (UTF-8),
// any other value picks an encoding of the platform's registry by its Core
// Foundation number. The rest is the reply.
//
// Promises checked on every listed entry: its name is one usable path
// component, and its cache path lies inside the server's cache folder (a
// name from a server must never name a file elsewhere on the device).
#pragma once

#include "FuzzKit.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TextEncoding.h"
#include "remote/FtpListingParsers.h"
#include "remote/FtpWrapper.h"
#include "util/RemoteCache.h"
#include "util/ServerInfo.h"

#include <map>
#include <memory>
#include <string>

namespace listingfuzz {

// The folder every listing is of.
inline const std::string kFolderURL = "ftp://127.0.0.1:1/fuzz/folder/";

// The wrapper for the charset the first byte names.
inline FtpWrapper &probeFor(uint8_t selector)
{
    static std::map<uint8_t, std::shared_ptr<FtpWrapper>> probes;
    auto &probe = probes[selector];
    if (!probe) {
        auto info = ServerInfo::init();
        info->setServerID("fuzz-listing-" + std::to_string(selector));
        info->setProtocolType(ServerProtocolFTP);
        info->setValueForKey("127.0.0.1:1", SMB_SERVER_ADDR_KEY);
        info->setValueForKey(std::string(SETTING_PROTOCOL_FTP), SETTING_FTP_PROTOCOL_KEY);
        const auto &encodings = platform::text::allEncodings();
        if (selector != 0)
            info->setValueForKey(std::to_string(encodings[(selector - 1) % encodings.size()].cfEncoding),
                                 SETTING_FTP_SERVER_CHARSET);
        probe = std::make_shared<FtpWrapper>(info);
    }
    return *probe;
}

// The checks above on a parser's result; the cache folders the listing made
// are removed now and then so that the scratch folder stays small.
inline void checkEntries(const FtpWrapper &probe, const KQMetadataList &entries)
{
    const std::string cacheRoot = RemoteCache::cacheRootFolderWithServerInfo(probe.serverInfo()) + "/";
    for (const auto &entry : entries) {
        fuzzkit::check(entry != nullptr, "a listed entry is null");
        fuzzkit::check(ftplisting::isUsableEntryName(entry->name), "a listed name is not one path component",
                       entry->name);
        fuzzkit::check(entry->localPath.compare(0, cacheRoot.size(), cacheRoot) == 0 &&
                           entry->localPath.find("/../") == std::string::npos,
                       "a cache path lies outside the server's cache", entry->localPath);
    }
    static unsigned runs = 0;
    if (++runs % 512 == 0)
        platform::fs::removeItem(cacheRoot);
}

// One input: the charset byte, then the reply, given to parse(wrapper,
// reply), whose entries are checked.
template <typename Parse>
int run(const uint8_t *data, size_t size, Parse parse)
{
    // Cache folders go below the scratch folder.
    static const bool ready = [] {
        if (platform::Container::shared().setHome(fuzzkit::scratchFolder()))
            fuzzkit::fail("cannot set up the container");
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    FtpWrapper &wrapper = probeFor(data[0]);
    const std::string reply(fuzzkit::text(data + 1, size - 1));
    checkEntries(wrapper, parse(wrapper, reply));
    return 0;
}

} // namespace listingfuzz

/*
 * Keeps the one shared music player behind a mutex and converts song lists to and from their
 * stored comma-separated text, dropping parts that cannot be read.
 */
#include "photos/SlideshowMusic.h"

#include <charconv>
#include <mutex>

namespace {

std::mutex gMusicMutex;
std::shared_ptr<SlideshowMusic> &installedMusic()
{
    static std::shared_ptr<SlideshowMusic> music;
    return music;
}

} // namespace

void SlideshowMusic::install(std::shared_ptr<SlideshowMusic> music)
{
    std::lock_guard lock(gMusicMutex);
    installedMusic() = std::move(music);
}

std::shared_ptr<SlideshowMusic> SlideshowMusic::installed()
{
    std::lock_guard lock(gMusicMutex);
    // The copy made under the lock keeps the player alive for the caller, even when another is
    // installed afterwards.
    return installedMusic();
}

std::vector<uint64_t> SlideshowMusic::parseMusicIDs(const std::string &text)
{
    // Base 10 only: a stored "0x1F" or "017" must not turn into another song.
    std::vector<uint64_t> ids;
    size_t start = 0;
    // Using <= gives the text after the last comma a pass too, even when it is empty; start then
    // becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const char *first = text.data() + start, *last = text.data() + end;
        uint64_t value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value, 10);
        // The whole part must be digits: "12, 7,0x1F,9" gives 12 and 9, because the space and the
        // "x" stop the parse.
        if (first != last && ec == std::errc() && ptr == last && value != 0 && *first != '-' && *first != '+')
            ids.push_back(value);
        start = end + 1;
    }
    return ids;
}

std::string SlideshowMusic::formatMusicIDs(const std::vector<uint64_t> &ids)
{
    std::string text;
    for (uint64_t id : ids) {
        if (!text.empty())
            text += ",";
        text += std::to_string(id);
    }
    return text;
}

// SlideshowMusic: what the slideshow uses of the device's music: the songs
// the user chose, kept as persistent IDs in "Slideshow Musics", and a player
// that plays them. The music library and its player are installed by the
// media layer (SlideshowMusic::install); without one the slideshow plays no
// music and the settings screen cannot pick songs, while the chosen IDs
// stay stored as they are.
//
// Threads: parse and format anywhere. itemsWithPersistentIDs runs on a
// global queue; play, stop and presentPicker on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SlideshowSettingsViewController;

class SlideshowMusic {
public:
    virtual ~SlideshowMusic() = default;

    // Of the IDs, those the library holds, in the library's order.
    virtual std::vector<uint64_t> itemsWithPersistentIDs(const std::vector<uint64_t> &ids) = 0;
    // The application music player's queue becomes the items; it plays,
    // repeating all.
    virtual void playItemsRepeatingAll(const std::vector<uint64_t> &ids) = 0;
    virtual void stop() = 0;
    // Shows the media picker for any audio, several items allowed; it
    // answers the screen's mediaPickerDidPickMediaItems or
    // mediaPickerDidCancel.
    virtual void presentPicker(const std::shared_ptr<SlideshowSettingsViewController> &screen) = 0;

    static void install(std::shared_ptr<SlideshowMusic> music);
    static std::shared_ptr<SlideshowMusic> installed();

    // The IDs of a "Slideshow Musics" text: parts between commas read in
    // base 10; parts that are not a number, do not fit 64 bits, or are 0
    // are skipped. Empty text gives none.
    static std::vector<uint64_t> parseMusicIDs(const std::string &text);
    // Each ID in decimal, joined by ",", no trailing comma.
    static std::string formatMusicIDs(const std::vector<uint64_t> &ids);
};

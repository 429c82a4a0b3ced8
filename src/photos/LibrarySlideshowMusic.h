// LibrarySlideshowMusic: the slideshow's music on the device's music
// library and the application music player. install() makes it the
// installed SlideshowMusic (done at start).
//
// Threads: itemsWithPersistentIDs anywhere; the rest on the main thread.
#pragma once

#include "photos/SlideshowMusic.h"
#include "platform/media/MPMediaLibrary.h"

class LibrarySlideshowMusic : public SlideshowMusic {
public:
    static void install();

    std::vector<uint64_t> itemsWithPersistentIDs(const std::vector<uint64_t> &ids) override;
    void playItemsRepeatingAll(const std::vector<uint64_t> &ids) override;
    void stop() override;
    // The picker is presented over the screen in its context (the popover
    // on the iPad), from its navigation controller; its choice (the items'
    // IDs) or its cancel goes back to the screen, which dismisses it.
    void presentPicker(const std::shared_ptr<SlideshowSettingsViewController> &screen) override;

private:
    std::shared_ptr<MPMediaPickerControllerDelegate> pickerAnswer_;
};

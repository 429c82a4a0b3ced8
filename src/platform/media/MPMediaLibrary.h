// The device's music library in place of the platform's: the audio files
// below "Library/Music Library" of the container (sub-folders included). An
// item's facts (title, artist, artwork, duration) are read by the demuxer; a
// file without a title tag is titled by its name without the extension.
//
// An item's persistent ID is the FNV-1a 64-bit hash of its path relative to
// the library folder (UTF-8, "/" separated), so it stays the same across runs
// and machines; 0 means "no item" on the platform, so a hash of 0 becomes 1.
//
// MPMediaPickerController stands in for the platform's picker screen: a
// navigation bar with Cancel and Done over a table of the library's songs
// (title, and artist below it), "Songs" as its title. With multiple picking
// a tap on a song checks or unchecks it and Done picks the checked songs, in
// the library's order (Done with none checked is a pick of nothing); without
// it a tap on a song picks that song at once. Cancel tells the delegate it
// was cancelled. The picker never dismisses itself: its presenter does, when
// told. pickItemsForTesting and cancelForTesting make the same choices from
// code; the delegate is told on the calling thread.
//
// Threads: items and itemForPersistentID may be called from any thread (they
// read files); the picker is main-thread only.
#pragma once

#include "platform/uikit/UIViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MPMediaItem {
public:
    uint64_t persistentID = 0;
    std::string title;
    std::string artist;
    std::string artwork; // picture bytes, or empty
    double playbackDuration = 0;
    std::string assetURL;     // the file's path
    std::string relativePath; // below the library folder
};
using MPMediaItemPtr = std::shared_ptr<const MPMediaItem>;

class MPMediaLibrary {
public:
    static std::string libraryFolder();
    static uint64_t persistentIDForRelativePath(const std::string &relativePath);
    // Every item that opens as audio, by relative path.
    static std::vector<MPMediaItemPtr> items();
    // The item of an ID, or none.
    static MPMediaItemPtr itemForPersistentID(uint64_t persistentID);
};

class MPMediaPickerController;

class MPMediaPickerControllerDelegate {
public:
    virtual ~MPMediaPickerControllerDelegate() = default;
    virtual void mediaPickerDidPickMediaItems(MPMediaPickerController &picker, const std::vector<MPMediaItemPtr> &items) {}
    virtual void mediaPickerDidCancel(MPMediaPickerController &picker) {}
};

class MPMediaPickerController : public UIViewController {
public:
    static std::shared_ptr<MPMediaPickerController> create();

    void setDelegate(std::weak_ptr<MPMediaPickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void setAllowsPickingMultipleItems(bool on) { allowsMultiple_ = on; }
    bool allowsPickingMultipleItems() const { return allowsMultiple_; }
    void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
    const std::string &prompt() const { return prompt_; }

    // The items the picker lists (read when its view loads).
    const std::vector<MPMediaItemPtr> &listedItems() const { return listed_; }
    void loadView() override;
    void viewDidLoad() override;

    // The user's hand on the list: a tap on the listed item at index, Done,
    // Cancel.
    void tapItemAtIndex(size_t index);
    bool isItemChecked(size_t index) const;
    void done();
    void cancel();

    // The user picks the items of these IDs (unknown IDs are left out; only
    // the first when multiple picking is off). Answers false, telling
    // nobody, when no ID names an item.
    bool pickItemsForTesting(const std::vector<uint64_t> &persistentIDs);
    void cancelForTesting();

private:
    MPMediaPickerController() = default;
    std::weak_ptr<MPMediaPickerControllerDelegate> delegate_;
    bool allowsMultiple_ = false;
    std::string prompt_;
    std::vector<MPMediaItemPtr> listed_;
    std::vector<bool> checked_; // beside listed_
};

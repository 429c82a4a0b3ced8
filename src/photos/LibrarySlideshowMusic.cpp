/*
 * Connects the slideshow settings to the platform's media library and music player, with
 * persistent item IDs as the only thing passed between them. A picker's choice is reduced to IDs
 * and handed to the settings screen; the same kind of IDs later goes through the library lookup or
 * straight into the player's queue. The one state kept here is the delegate of the latest picker.
 */
#include "photos/LibrarySlideshowMusic.h"

#include "photos/SlideshowSettingsViewController.h"
#include "platform/media/MPMediaLibrary.h"
#include "platform/media/MPMusicPlayerController.h"

#include <algorithm>

namespace {

// Hands the picker's answer to the settings screen.
class PickerAnswer : public MPMediaPickerControllerDelegate {
public:
    // The screen is held weakly, so an answer that comes after the settings have gone is dropped
    // and the picker never keeps them alive.
    explicit PickerAnswer(std::weak_ptr<SlideshowSettingsViewController> screen) : screen_(std::move(screen)) {}

    void mediaPickerDidPickMediaItems(MPMediaPickerController &, const std::vector<MPMediaItemPtr> &items) override
    {
        std::vector<uint64_t> ids;
        for (const auto &item : items)
            ids.push_back(item->persistentID);
        if (auto screen = screen_.lock())
            screen->mediaPickerDidPickMediaItems(ids);
    }
    void mediaPickerDidCancel(MPMediaPickerController &) override
    {
        if (auto screen = screen_.lock())
            screen->mediaPickerDidCancel();
    }

private:
    std::weak_ptr<SlideshowSettingsViewController> screen_;
};

} // namespace

void LibrarySlideshowMusic::install() { SlideshowMusic::install(std::make_shared<LibrarySlideshowMusic>()); }

// Walks the library and not the given IDs, so the answer comes in library order: asked for {9, 4}
// with 4 stored before 9, it gives {4, 9}. IDs the library no longer holds drop out, and an ID
// given twice adds nothing.
std::vector<uint64_t> LibrarySlideshowMusic::itemsWithPersistentIDs(const std::vector<uint64_t> &ids)
{
    std::vector<uint64_t> held;
    for (const auto &item : MPMediaLibrary::items())
        if (std::find(ids.begin(), ids.end(), item->persistentID) != ids.end())
            held.push_back(item->persistentID);
    return held;
}

void LibrarySlideshowMusic::playItemsRepeatingAll(const std::vector<uint64_t> &ids)
{
    auto player = MPMusicPlayerController::applicationMusicPlayer();
    player->setQueueWithPersistentIDs(ids);
    player->setRepeatMode(MPMusicRepeatMode::All);
    player->play();
}

void LibrarySlideshowMusic::stop() { MPMusicPlayerController::applicationMusicPlayer()->stop(); }

void LibrarySlideshowMusic::presentPicker(const std::shared_ptr<SlideshowSettingsViewController> &screen)
{
    if (!screen)
        return;
    auto picker = MPMediaPickerController::create();
    picker->setAllowsPickingMultipleItems(true);
    auto answer = std::make_shared<PickerAnswer>(screen);
    picker->setDelegate(answer);
    // The picker holds its delegate weakly: the answer of the latest picker
    // is kept here.
    pickerAnswer_ = answer;
    // Over the settings in their own context (the popover on the iPad),
    // from their navigation controller.
    picker->setModalPresentationStyle(UIModalPresentationStyle::CurrentContext);
    // Without a navigation controller the screen presents the picker itself.
    UIViewControllerPtr presenter = screen->navigationController();
    if (!presenter)
        presenter = screen;
    presenter->presentViewControllerAnimatedCompletion(picker, true);
}

// NowPlayingItem: the browsers' way back to the music that plays on. While
// the shared audio player plays, a browser on the iPhone shows a bar item
// with "audio_indicator.png" beside its Edit item; the item pushes the
// "Now Playing" screen on the browser's navigation controller.
//
// The audio player belongs to the viewers, which are built on top of the
// browsers, so the viewers install what the item needs: whether music plays
// now, and a new Now Playing screen holding the playing view. Until they do,
// nothing plays and no item shows.
//
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <functional>
#include <memory>
#include <vector>

class NowPlayingItem {
public:
    using Playing = std::function<bool()>;
    using ScreenMaker = std::function<UIViewControllerPtr()>;

    // Replaces an earlier installation; empty functions uninstall.
    static void install(Playing playing, ScreenMaker makeScreen);

    // True while the installed audio player plays.
    static bool playing();

    // The right side of a browser's navigation bar outside edit mode: the
    // edit item, then, on the iPhone while music plays at this moment, the
    // now-playing item, whose tap calls show.
    static std::vector<UIBarButtonItemPtr> rightBarItems(UIBarButtonItemPtr edit, std::function<void()> show);

    // Sets a browser's right side outside edit mode: Edit sending
    // switchToEditMode, and the now-playing item sending showPlayingMusic.
    // The items hold the browser weakly.
    template <typename Browser>
    static void loadRightBarItems(const std::shared_ptr<Browser> &browser)
    {
        std::weak_ptr<Browser> weak = browser;
        auto edit = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Edit, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock())
                self->switchToEditMode();
        });
        browser->navigationItem().setRightBarButtonItems(rightBarItems(edit, [weak] {
            if (auto self = weak.lock())
                self->showPlayingMusic();
        }));
    }

    // Pushes a new Now Playing screen on nav, animated; nothing happens
    // without a navigation controller or an installed screen maker.
    static void showOn(const std::shared_ptr<UINavigationController> &nav);
};

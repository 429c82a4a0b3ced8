/*
 * Keeps two process-wide hooks that install() replaces together. The other functions read them
 * afresh at each call, so a new installation takes effect from the next call on.
 */
#include "browser/NowPlayingItem.h"

#include "util/CommonUtils.h"
#include "util/ui/MyImage.h"

namespace {

struct Installed {
    NowPlayingItem::Playing playing;
    NowPlayingItem::ScreenMaker makeScreen;
};

Installed &installed()
{
    // Created at the first call and never deleted, so the hooks stay usable while other statics
    // are destroyed at exit.
    static Installed *hooks = new Installed;
    return *hooks;
}

} // namespace

void NowPlayingItem::install(Playing playing, ScreenMaker makeScreen)
{
    installed() = {std::move(playing), std::move(makeScreen)};
}

bool NowPlayingItem::playing()
{
    return installed().playing && installed().playing();
}

std::vector<UIBarButtonItemPtr> NowPlayingItem::rightBarItems(UIBarButtonItemPtr edit, std::function<void()> show)
{
    std::vector<UIBarButtonItemPtr> items{std::move(edit)};
    // The state is sampled once, as the list is built; when playing starts or stops, the bar
    // changes only if the caller builds its items again.
    if (CommonUtils::isIPhone() && playing())
        items.push_back(UIBarButtonItem::withImage(MyImage::imageNamed("audio_indicator.png"), UIBarButtonItemStyle::Plain,
                                                   [show = std::move(show)](UIBarButtonItem &) {
                                                       if (show)
                                                           show();
                                                   }));
    return items;
}

void NowPlayingItem::showOn(const std::shared_ptr<UINavigationController> &nav)
{
    if (!nav || !installed().makeScreen)
        return;
    // The maker may answer null, and then nothing is pushed.
    if (auto screen = installed().makeScreen())
        nav->pushViewControllerAnimated(screen, true);
}

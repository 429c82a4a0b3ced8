/*
 * Builds the slideshow's two settings tables from the shared AppPreference store and writes
 * changes straight back to it. Cells are filled from the store rather than from copies kept in the
 * screens, so a new interval or song list appears as soon as the table reloads. Switches write
 * through weakly bound actions, while row taps push the interval list, open the music picker or
 * start the show. Starting saves the store, closes the screen and then calls the delegate, in that
 * order.
 */
#include "photos/SlideshowSettingsViewController.h"

#include "photos/SlideshowMusic.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"

namespace {

constexpr CGSize kPopoverSize{320, 310};

// "%d %@": a number and its unit.
std::string secondsText(int64_t seconds)
{
    return std::to_string(seconds) + " " + LocalizedUtils::localizedStringForKeyComment("settings.slideshow.seconds");
}

// A reused cell starts again as black text on white with no accessory.
UITableViewCellPtr resetCell(UITableView &tableView, const std::string &identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, identifier);
    // Both sections share the "Cell" identifier, so a cell last used for the Start row or a switch
    // row can come back for another row. Without these resets it would bring along its centred
    // text, background or switch.
    cell->textLabel()->setTextColor(UIColor::blackColor());
    cell->textLabel()->setTextAlignment(NSTextAlignment::Left);
    cell->setBackgroundColor(UIColor::whiteColor());
    cell->setAccessoryType(UITableViewCellAccessoryType::None);
    cell->setAccessoryView(nullptr);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->detailTextLabel()->setText("");
    return cell;
}

// Binds a switch to a member function of the screen. The reference is weak because the screen's
// table holds the cell, the cell holds the switch and the switch holds this action; a strong one
// would close a cycle. The cast requires that the action is attached to a UISwitch and to no other
// control.
template <typename Screen>
UIControl::Action switchAction(const std::shared_ptr<Screen> &screen, void (Screen::*method)(UISwitch &))
{
    std::weak_ptr<Screen> weak = screen;
    return [weak, method](UIControl &sender) {
        if (auto self = weak.lock())
            ((*self).*method)(static_cast<UISwitch &>(sender));
    };
}

} // namespace

// --- Settings list ---

SlideshowSettingsViewController::SlideshowSettingsViewController(UITableViewStyle style)
    : UITableViewController(style), pref_(AppPreference::sharedAppPreference())
{
    if (!isPadIdiom()) {
        navigationItem().setRightBarButtonItem(
            UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("cancel"), UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem &) {
                // The item lives in this screen's navigation item: the screen
                // outlives every tap on it.
                dismiss();
            }));
    }
    setTitle(LocalizedUtils::localizedStringForKeyComment("settings.slideshow"));
    setPreferredContentSize(kPopoverSize);
}

void SlideshowSettingsViewController::viewDidAppear(bool)
{
    // The interval list writes to the store while it covers this screen, so the time row has to be
    // read again on return.
    tableView()->reloadData();
    // Rotation is allowed until the screen has first appeared and is refused from then on.
    supportRotation_ = false;
}

int SlideshowSettingsViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    if (section == 1)
        return 1;
    // Shuffle is the last row, so leaving it out for remote images keeps the indexes 0 to 3 of the
    // other rows, which the cell and selection code rely on. nextMetadata ignores the shuffle
    // setting for remote images as well.
    return playFromRemoteServer_ ? 4 : 5;
}

UITableViewCellPtr SlideshowSettingsViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &indexPath)
{
    auto cell = resetCell(tableView, "Cell");
    auto self = sharedAs<SlideshowSettingsViewController>();
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(14));
    // Makes the current row a switch row showing the stored value. Selection is turned off because
    // the switch does the work; tableViewDidSelectRowAtIndexPath has no branch for these rows.
    auto addSwitch = [&](const char *key, void (SlideshowSettingsViewController::*action)(UISwitch &)) {
        auto sw = std::make_shared<UISwitch>(CGRectMake(0, 0, 79, 27));
        sw->setOn(pref_->boolForKey(key));
        sw->addTarget(switchAction(self, action), UIControlEventValueChanged);
        cell->setAccessoryView(sw);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    };
    if (indexPath.section == 1) {
        cell->textLabel()->setText("Start Slideshow");
        cell->textLabel()->setTextAlignment(NSTextAlignment::Center);
        if (CommonUtils::isIOS7orLater()) {
            cell->textLabel()->setFont(UIFont::systemFontOfSize(16));
            // Without a navigation controller the text keeps the black set by resetCell.
            if (auto nav = navigationController())
                cell->textLabel()->setTextColor(nav->navigationBar()->tintColor());
        } else {
            cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
            cell->textLabel()->setTextColor(UIColor::whiteColor());
            UIColor pattern = UIColor::whiteColor();
            pattern.name = "green_color_pattern.png";
            cell->setBackgroundColor(pattern);
        }
        return cell;
    }
    switch (indexPath.row) {
    case 0: {
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.time"));
        // Presence is tested separately because a missing key must read as the default of 3 rather
        // than as 0. That matches the slideshow, which turns a stored 3 and a missing value into
        // the same 4-second timer.
        const auto stored = pref_->valueForKey(kPrefSlideshowInterval);
        cell->detailTextLabel()->setText(secondsText(stored ? pref_->integerForKey(kPrefSlideshowInterval) : 3));
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        break;
    }
    case 1:
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.repeat"));
        addSwitch(kPrefSlideshowRepeat, &SlideshowSettingsViewController::switchRepeat);
        break;
    case 2:
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.enable_music"));
        addSwitch(kPrefSlideshowEnableMusic, &SlideshowSettingsViewController::musicSwitch);
        break;
    case 3: {
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.choose_music"));
        // An empty list (the shipped default) reads as no music.
        const auto ids = SlideshowMusic::parseMusicIDs(pref_->stringForKey(kPrefSlideshowMusics));
        // The count covers the IDs that parse, whether or not the library still holds those songs:
        // "12,0,34" counts as 2, since 0 is skipped.
        cell->detailTextLabel()->setText(ids.empty() ? LocalizedUtils::localizedStringForKeyComment("settings.slideshow.no_music")
                                                     : std::to_string(ids.size()) + " songs");
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        break;
    }
    default:
        cell->textLabel()->setText(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.shuffle"));
        addSwitch(kPrefSlideshowShuffle, &SlideshowSettingsViewController::switchShuffle);
        break;
    }
    return cell;
}

void SlideshowSettingsViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                      const NSIndexPath &indexPath)
{
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (indexPath.section == 1) {
        playSlideshow();
        return;
    }
    // Only the time and music rows react to a tap; the rows between and after them are worked by
    // their switches.
    if (indexPath.row == 0) {
        if (auto nav = navigationController())
            nav->pushViewControllerAnimated(std::make_shared<SlideshowIntervalViewController>(UITableViewStyle::Grouped),
                                            true);
    } else if (indexPath.row == 3) {
        showMediaPicker();
    }
}

void SlideshowSettingsViewController::switchRepeat(UISwitch &sender)
{
    // nextMetadata reads this key for every slide, so a new value counts from the next slide on.
    pref_->setValueForKey(platform::PlistValue(sender.isOn()), kPrefSlideshowRepeat);
}

void SlideshowSettingsViewController::switchShuffle(UISwitch &sender)
{
    pref_->setValueForKey(platform::PlistValue(sender.isOn()), kPrefSlideshowShuffle);
}

void SlideshowSettingsViewController::musicSwitch(UISwitch &sender)
{
    // playMusic reads this key once, when the slideshow appears, so a change does not affect music
    // that is already playing.
    pref_->setValueForKey(platform::PlistValue(sender.isOn()), kPrefSlideshowEnableMusic);
}

void SlideshowSettingsViewController::showMediaPicker()
{
    if (auto music = SlideshowMusic::installed())
        music->presentPicker(sharedAs<SlideshowSettingsViewController>());
}

void SlideshowSettingsViewController::mediaPickerDidPickMediaItems(const std::vector<uint64_t> &persistentIDs)
{
    // The picker is closed before the list is checked, so confirming with nothing picked still
    // closes it and leaves the stored songs alone.
    dismissMediaPicker();
    if (persistentIDs.empty())
        return;
    // The IDs 12 and 34 are stored as "12,34"; the reload then parses that text again and the
    // music row shows 2.
    pref_->setValueForKey(platform::PlistValue(SlideshowMusic::formatMusicIDs(persistentIDs)), kPrefSlideshowMusics);
    tableView()->reloadData();
}

void SlideshowSettingsViewController::mediaPickerDidCancel() { dismissMediaPicker(); }

void SlideshowSettingsViewController::dismissMediaPicker()
{
    // The picker was presented from the navigation controller, when there
    // is one.
    UIViewControllerPtr presenter = navigationController();
    // A navigation controller that presents nothing is not the one showing the picker, so this
    // screen is tried instead.
    if (!presenter || !presenter->presentedViewController())
        presenter = sharedAs<SlideshowSettingsViewController>();
    // This check matters because UIKit passes a dismissal on to the parent presenter when the
    // controller has presented nothing itself; a stray call could then close the settings screen
    // instead of the picker.
    if (presenter->presentedViewController())
        presenter->dismissViewControllerAnimatedCompletion(true);
}

// Closes the whole settings screen in the way it was shown. On the iPad that goes through the
// popover, which is held weakly: when it is already gone, nothing happens. Elsewhere the
// navigation controller is dismissed, or this screen itself when it has none.
void SlideshowSettingsViewController::close()
{
    if (isPadIdiom()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else if (auto nav = navigationController()) {
        nav->dismissViewControllerAnimatedCompletion(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

void SlideshowSettingsViewController::playSlideshow()
{
    pref_->save();
    // Closing can release the last outside owner of this screen. This reference keeps it alive
    // until the delegate, which receives *this, has returned.
    auto keep = sharedAs<SlideshowSettingsViewController>();
    close();
    if (auto d = delegate())
        d->playSlideshow(*this);
}

// Closes without calling the delegate. Values already set in the store are not rolled back.
void SlideshowSettingsViewController::dismiss()
{
    close();
}

// --- Interval list ---

SlideshowIntervalViewController::SlideshowIntervalViewController(UITableViewStyle style)
    : UITableViewController(style), pref_(AppPreference::sharedAppPreference())
{
    setTitle(LocalizedUtils::localizedStringForKeyComment("settings.slideshow.time"));
    setPreferredContentSize(kPopoverSize);
}

UITableViewCellPtr SlideshowIntervalViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                  const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    // The index stays in range because the row count is the size of intervals_.
    const int seconds = intervals_[static_cast<size_t>(indexPath.row)];
    cell->textLabel()->setText(secondsText(seconds));
    // The key must exist before it is compared, so a fresh store checks no row, and neither does a
    // stored value outside the list, such as 4.
    const bool chosen = pref_->valueForKey(kPrefSlideshowInterval) && pref_->integerForKey(kPrefSlideshowInterval) == seconds;
    // The accessory is set in both cases because a reused cell may still carry the check mark of
    // another row.
    cell->setAccessoryType(chosen ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void SlideshowIntervalViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                      const NSIndexPath &indexPath)
{
    // Moves the check mark on the visible cells without a reload. Rows scrolled in later get
    // theirs from the store in tableViewCellForRowAtIndexPath, which is why the value is also
    // written below.
    for (const auto &visible : tableView.indexPathsForVisibleRows())
        if (auto cell = tableView.cellForRowAtIndexPath(visible))
            cell->setAccessoryType(visible.row == indexPath.row ? UITableViewCellAccessoryType::Checkmark
                                                                : UITableViewCellAccessoryType::None);
    pref_->setValueForKey(platform::PlistValue(intervals_[static_cast<size_t>(indexPath.row)]), kPrefSlideshowInterval);
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

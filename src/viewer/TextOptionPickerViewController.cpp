/*
 * Draws the rows from options_, which a derived class fills, and keeps the checkmark, the
 * preference and the callbacks in step. Drawing may settle currentSelected_ from the stored
 * number; a tap replaces it, writes the preference and then tells the delegate and the action.
 */
#include "viewer/TextOptionPickerViewController.h"

#include "util/CommonUtils.h"

TextOptionPickerViewController::TextOptionPickerViewController(UITableViewStyle style, const char *prefKey,
                                                               std::string screenTitle)
    : UITableViewController(style), pref_(AppPreference::sharedAppPreference()), prefKey_(prefKey),
      screenTitle_(std::move(screenTitle))
{
}

void TextOptionPickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setTitle(screenTitle_);
    setPreferredContentSize(CGSizeMake(320, 600));
}

void TextOptionPickerViewController::dismiss()
{
    // On the iPad nothing happens if the popover is already gone or was never set.
    if (CommonUtils::isIPhone()) {
        dismissViewControllerAnimatedCompletion(true);
    } else if (auto popover = myPopoverController_.lock()) {
        popover->dismissPopoverAnimated(true);
    }
}

int TextOptionPickerViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    return section == 0 ? static_cast<int>(options_.size()) : 0;
}

UITableViewCellPtr TextOptionPickerViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                 const NSIndexPath &ip)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= options_.size()) return cell;
    const auto &option = options_[static_cast<std::size_t>(ip.row)];
    cell->textLabel()->setText(option.name);

    bool checked = false;
    if (currentSelected_) {
        checked = *currentSelected_ == ip;
    } else if (auto stored = pref_->valueForKey(prefKey_)) {
        // A stored value that yields no number checks nothing. With the font sizes, a stored 14
        // matches row 4, as row 0 is 10.
        auto number = stored->asInt();
        if (number && *number == option.value) {
            checked = true;
            currentSelected_ = ip;
        }
    }
    // Set in both cases, because a reused cell may still carry another row's checkmark.
    cell->setAccessoryType(checked ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void TextOptionPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &ip)
{
    if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= options_.size()) return;
    // The old mark goes before the new one is set, so tapping the chosen row again leaves it
    // checked. An old row that is scrolled away has no cell here; it loses its mark when it is
    // next drawn.
    if (currentSelected_)
        if (auto old = tableView.cellForRowAtIndexPath(*currentSelected_))
            old->setAccessoryType(UITableViewCellAccessoryType::None);
    currentSelected_ = ip;
    if (auto cell = tableView.cellForRowAtIndexPath(ip)) cell->setAccessoryType(UITableViewCellAccessoryType::Checkmark);

    const int64_t value = options_[static_cast<std::size_t>(ip.row)].value;
    pref_->setValueForKey(platform::PlistValue(value), prefKey_);
    // Stored and saved before the callbacks, so that a reload started by the delegate finds the
    // new value.
    pref_->save();
    if (auto delegate = delegate_.lock()) delegate->reloadText();
    // Runs last because it may take this screen away: the settings screen's action pops the
    // picker.
    if (action_) action_(value);
}

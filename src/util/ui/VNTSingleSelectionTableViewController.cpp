/*
 * Shows the texts in data as a one-section table and keeps a single choice in selectedIndex and
 * selectedValue. Drawing a cell reads the choice and may update the index; a tap updates both
 * fields, moves the checkmark and then calls selectedHandler. Title and isPresented are read when
 * the view loads, so they must be set before that.
 */
#include "util/ui/VNTSingleSelectionTableViewController.h"

#include "platform/uikit/UIDevice.h"
#include "util/LocalizedUtils.h"

void VNTSingleSelectionTableViewController::viewDidLoad()
{
    view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    navigationItem().setTitle(tableTitle);
    if (isPadIdiom()) setPreferredContentSize({320, 600});
    if (isPresented) {
        // The button's callback holds the controller weakly, since a strong reference would form a
        // cycle: controller, navigation item, button, controller.
        std::weak_ptr<VNTSingleSelectionTableViewController> weak = sharedAs<VNTSingleSelectionTableViewController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
            LocalizedUtils::localizedStringForKeyComment("done", "Done"), UIBarButtonItemStyle::Bordered,
            [weak](UIBarButtonItem &) {
                if (auto self = weak.lock()) self->dismiss();
            }));
    }
}

void VNTSingleSelectionTableViewController::viewDidAppear(bool)
{
    // Brings the chosen row to the middle; an index of -1 or one past the end of data leaves the
    // list where it is.
    if (selectedIndex >= 0 && selectedIndex < static_cast<int32_t>(data.size()))
        tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated({0, selectedIndex}, UITableViewScrollPosition::Middle,
                                                                    false);
}

int VNTSingleSelectionTableViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    return section == 0 ? static_cast<int>(data.size()) : 0;
}

UITableViewCellPtr VNTSingleSelectionTableViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                                       const NSIndexPath &ip)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "cell");
    auto label = cell->textLabel();
    label->setFont(UIFont::boldSystemFontOfSize(15));
    label->setLineBreakMode(NSLineBreakMode::TruncatingMiddle);
    if (ip.row < static_cast<int>(data.size())) {
        const auto &text = data[static_cast<std::size_t>(ip.row)];
        label->setText(text);
        // A non-empty selectedValue wins over selectedIndex. With data A, B, C, value "B" and
        // index 0, row 0 stays unmarked, row 1 gets the checkmark and the index becomes 1. The
        // index follows only when the matching row is drawn, and if several rows share the text,
        // each is marked and the last one drawn sets it.
        bool chosen = !selectedValue.empty() ? selectedValue == text : selectedIndex == ip.row;
        if (chosen) {
            cell->setAccessoryType(UITableViewCellAccessoryType::Checkmark);
            selectedIndex = ip.row;
        } else {
            // Cells are reused, so a checkmark left from another row has to be cleared.
            cell->setAccessoryType(UITableViewCellAccessoryType::None);
        }
    }
    return cell;
}

void VNTSingleSelectionTableViewController::selectRowAtIndexPathSelected(const std::optional<NSIndexPath> &ip, bool selected)
{
    if (!ip) return;
    if (auto cell = tableView()->cellForRowAtIndexPath(*ip))
        cell->setAccessoryType(selected ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
}

void VNTSingleSelectionTableViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &ip)
{
    // The old mark is removed before the index is overwritten, as the old row is unknown
    // afterwards. Tapping the chosen row again clears its mark and sets it again.
    if (selectedIndex >= 0) selectRowAtIndexPathSelected(NSIndexPath{0, selectedIndex}, false);
    selectedIndex = ip.row;
    // The value must change together with the index: it takes precedence when cells are drawn, so
    // a stale one would bring the old checkmark back on scrolling.
    if (ip.row >= 0 && ip.row < static_cast<int>(data.size())) selectedValue = data[static_cast<std::size_t>(ip.row)];
    selectRowAtIndexPathSelected(ip, true);
    tableView.deselectRowAtIndexPathAnimated(ip, true);
    // Called last, so the handler already sees the new selectedIndex and selectedValue.
    if (selectedHandler) selectedHandler(ip.row);
}

void VNTSingleSelectionTableViewController::dismiss()
{
    if (ignoreDismiss) return;
    if (isPadIdiom()) {
        if (auto popover = popoverCtrl.lock()) popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

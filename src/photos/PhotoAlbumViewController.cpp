/*
 * Lays an album out as rows of buttons, each tagged with its entry's index in the shared contents
 * list, and acts on taps by looking that index up again. Loading fills the list and then reloads
 * the table; cells are rebuilt from the list, the ticked set and the edit flag. Thumbnails and
 * video lengths that are not ready arrive later and reach their views through weak references. A
 * button's action is fixed when its cell is built, so a change of mode has to reload the table.
 * Uploading takes the ticked entries first and leaves edit mode afterwards, since leaving clears
 * them.
 */
#include "photos/PhotoAlbumViewController.h"

#include "browser/LocationPickerViewController.h"
#include "photos/AssetThumbnails.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/uikit/UIDevice.h"
#include "transfer/TransmissionViewController.h"
#include "util/CommonUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dispatch = platform::dispatch;

namespace {

// Binds a screen's method to a button without owning the screen: the screen's views hold the
// action, so a strong reference would form a cycle and neither would be freed. The cast requires
// that the action is attached to a UIButton and to no other kind of control.
template <typename Screen>
UIControl::Action buttonAction(const std::shared_ptr<Screen> &screen, void (Screen::*method)(UIButton &))
{
    std::weak_ptr<Screen> weak = screen;
    return [weak, method](UIControl &sender) {
        if (auto self = weak.lock())
            ((*self).*method)(static_cast<UIButton &>(sender));
    };
}

// The same weak binding for bar button items, whose methods take no sender.
template <typename Screen>
UIBarButtonItem::Action itemAction(const std::shared_ptr<Screen> &screen, void (Screen::*method)())
{
    std::weak_ptr<Screen> weak = screen;
    return [weak, method](UIBarButtonItem &) {
        if (auto self = weak.lock())
            ((*self).*method)();
    };
}

} // namespace

// The title stands until reloadTableView() replaces it with the album's name.
PhotoAlbumViewController::PhotoAlbumViewController(UITableViewStyle style) : UITableViewController(style)
{
    setTitle("Loading");
}

// Both parts are rounded down before printing, because %.0f rounds to nearest: 119.7 s gives 1
// minute and 59.7 s left, which would print as "1:60" without the second floor and is "1:59" with
// it. Minutes are not split into hours, so 3725 s reads "62:05".
std::string PhotoAlbumViewController::durationText(double seconds)
{
    const double minutes = std::floor(seconds / 60);
    const double rest = std::floor(seconds - 60 * minutes);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f:%02.0f", minutes, rest);
    return text;
}

void PhotoAlbumViewController::viewDidLoad()
{
    if (isPadIdiom())
        setPreferredContentSize(CGSizeMake(320, 600));
    // Room for one thumbnail and the gap above it: at a width of 320 points the gap is 4.8, and
    // 4.8 + 74 = 78.8 fits in 79.
    tableView()->setRowHeight(79);
    // Taps belong to the thumbnail buttons inside a row, so the row itself is not selectable.
    tableView()->setAllowsSelection(false);
    tableView()->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    setEditItem();
}

void PhotoAlbumViewController::setEditItem()
{
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(
        UIBarButtonSystemItem::Edit, itemAction(sharedAs<PhotoAlbumViewController>(), &PhotoAlbumViewController::switchToEditMode)));
}

void PhotoAlbumViewController::viewWillAppear(bool)
{
    if (auto nav = navigationController()) {
        // Hidden first, then shown again by loadToolbar() when the screen comes back in edit mode;
        // the other order would leave edit mode without its toolbar.
        nav->setToolbarHidden(true);
        nav->navigationBar()->setTranslucent(false);
        nav->toolbar()->setTranslucent(false);
    }
    if (inEditMode_)
        loadToolbar();
    tableView()->reloadData();
    const int rows = tableView()->numberOfRowsInSection(0);
    // The album opens at its last row. The check above keeps an empty album from asking for row
    // -1.
    if (rows > 0)
        tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(NSIndexPath{0, rows - 1},
                                                                    UITableViewScrollPosition::Top, false);
}

void PhotoAlbumViewController::willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation, double)
{
    // The popover is anchored to the "Copy to" item, which loadToolbar() below replaces with a new
    // one, so it is closed before that.
    if (popoverCtrl_ && popoverCtrl_->isPopoverVisible())
        popoverCtrl_->dismissPopoverAnimated(false);
    if (inEditMode_)
        loadToolbar();
    // Off the iPad the column count follows the width, so a rotation changes which entries each
    // row holds.
    tableView()->reloadData();
}

void PhotoAlbumViewController::loadPhotos()
{
    // A large model: an album of thousands of photos gives its memory back
    // when whoever holds it last lets go.
    auto contents = platform::shareLargeModel(KQMetadataList{});
    // The new list is put in place while still empty and then filled through the local pointer, so
    // the table reads the same list the loop below writes. With no group set it stays empty and
    // the title is left alone.
    contents_ = contents;
    if (!assetsGroup_)
        return;
    std::weak_ptr<PhotoAlbumViewController> weak = sharedAs<PhotoAlbumViewController>();
    const size_t count = assetsGroup_->numberOfAssets();
    // Captures locals by reference, which holds only because the enumeration finishes before this
    // method returns.
    auto reload = [&] {
        dispatch::sync(dispatch::main(), [&] {
            if (auto self = weak.lock())
                self->reloadTableView();
        });
    };
    assetsGroup_->enumerateAssetsUsingBlock([&](const platform::ALAssetPtr &asset, size_t, bool *) {
        // The assets library marks the end of an enumeration with a null asset, which is no entry.
        if (!asset)
            return;
        auto entry = std::make_shared<KQMetadata>();
        entry->asset = asset;
        entry->timestamp = asset->date();
        entry->fileType = asset->isVideo() ? KQFileTypeLibraryVideo : KQFileTypeLibraryPhoto;
        contents->push_back(entry);
        // The size is compared with the count taken before the loop, so the table reloads once, on
        // the last asset, and not for each one.
        if (contents->size() == count)
            reload();
    });
    // An empty album hands over no asset, so the reload above never runs:
    // it is done here, and the title names the album instead of "Loading".
    if (count == 0)
        reload();
}

void PhotoAlbumViewController::reloadTableView()
{
    if (assetsGroup_)
        setTitle(assetsGroup_->name());
    tableView()->reloadData();
}

// Rounds down to whole thumbnails: 320 / 74 is 4.3, so 4 columns. A view narrower than one
// thumbnail gives 0, which is why the callers raise the result to at least 1 before dividing or
// multiplying by it.
int PhotoAlbumViewController::columnCount()
{
    if (isPadIdiom())
        return 4;
    return static_cast<int>(view()->frame().size.width / kThumbnailSide);
}

// Rounds up so that a partly filled last row counts: 9 entries in 4 columns give (9 + 3) / 4 = 3
// rows, and an empty album gives 0.
int PhotoAlbumViewController::tableViewNumberOfRowsInSection(UITableView &, int)
{
    const int n = std::max(1, columnCount());
    return static_cast<int>((contents_->size() + static_cast<size_t>(n) - 1) / static_cast<size_t>(n));
}

UITableViewCellPtr PhotoAlbumViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                           const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    else if (auto old = cell->viewWithTag(kRowViewTag); old && old != cell)
        old->removeFromSuperview();
    configureCellAtIndexPath(cell, indexPath);
    return cell;
}

std::optional<std::string> PhotoAlbumViewController::tableViewNameOfRowAtIndexPath(UITableView &,
                                                                                  const NSIndexPath &indexPath)
{
    const size_t n = static_cast<size_t>(std::max(1, columnCount()));
    const size_t first = static_cast<size_t>(indexPath.row) * n;
    for (size_t index = first; index < first + n && index < contents_->size(); ++index)
        if ((*contents_)[index]->fileType == KQFileTypeLibraryVideo)
            return std::nullopt;
    // The empty string says that the row shows no text, unlike the missing value above, which says
    // that only the cell can tell.
    return std::string();
}

bool PhotoAlbumViewController::isSelected(const KQMetadataPtr &entry) const
{
    return selectedItems_.contains(entry);
}

// Takes only the strip and is static, so a length that arrives late needs no live screen. The
// label is sized to its text first and then set against the right edge: a text 30 points wide
// starts at 74 - 30 = 44.
void PhotoAlbumViewController::addDurationLabel(UIView &strip, const std::optional<double> &length)
{
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setText(durationText(length.value_or(0)));
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->sizeToFit();
    const CGRect fitted = label->frame();
    label->setFrame(CGRectMake(kThumbnailSide - fitted.size.width, 0, fitted.size.width, fitted.size.height));
    strip.addSubview(label);
}

void PhotoAlbumViewController::configureCellAtIndexPath(const UITableViewCellPtr &cell, const NSIndexPath &indexPath)
{
    const int n = std::max(1, columnCount());
    const double width = view()->frame().size.width;
    // The width left over is shared by the gaps between the columns and at both edges. For 320
    // points and 4 columns that is (320 - 296) / 5 = 4.8, so the buttons start at 4.8, 83.6, 162.4
    // and 241.2.
    const double gap = (width - kThumbnailSide * n) / (n + 1);
    auto row = std::make_shared<UIView>(CGRectMake(0, gap, cell->frame().size.width, kThumbnailSide));
    row->setTag(kRowViewTag);
    cell->contentView()->addSubview(row);
    auto self = sharedAs<PhotoAlbumViewController>();
    for (int c = 0; c < n; ++c) {
        // Entries run left to right, then down: row 2, column 1 of 4 columns is entry 9. The last
        // row stops at the end of the list.
        const size_t index = static_cast<size_t>(indexPath.row) * static_cast<size_t>(n) + static_cast<size_t>(c);
        if (index >= contents_->size())
            break;
        const KQMetadataPtr &entry = (*contents_)[index];
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(gap + (gap + kThumbnailSide) * c, 0, kThumbnailSide, kThumbnailSide));
        // Decoded off the main thread the first time; a button whose row
        // went meanwhile gets nothing.
        std::weak_ptr<UIButton> weakButton = button;
        // A thumbnail made already is set at once. Otherwise this sets none, and the callback
        // fills the same button once the decode is done.
        button->setBackgroundImageForState(
            assetThumbnailNowOrLater(
                entry->asset, [weakButton] { return !weakButton.expired(); },
                [weakButton](const UIImagePtr &thumbnail) {
                    if (auto shown = weakButton.lock())
                        shown->setBackgroundImageForState(thumbnail, UIControlStateNormal);
                }),
            UIControlStateNormal);
        // The tag is how toggleSelection() and viewPhoto() find the entry again, so it must be the
        // index in contents_ and not the column.
        button->setTag(static_cast<int>(index));
        // Read out (and named on the console) by the photo's file name.
        if (entry->asset)
            if (auto representation = entry->asset->defaultRepresentation())
                button->setAccessibilityLabel(representation->filename());
        if (entry->fileType == KQFileTypeLibraryVideo) {
            auto strip = std::make_shared<UIImageView>(UIImage::imageNamed("video_symbol_import.png"));
            strip->setFrame(CGRectMake(0, 0, kThumbnailSide, 15));
            button->addSubview(strip);
            // The length is read from the movie off the main thread the
            // first time, and labelled when it comes.
            std::optional<double> length;
            std::weak_ptr<UIImageView> weakStrip = strip;
            // True means the length is known and is labelled here; on false the callback labels
            // it, so a strip gets its label from one of the two, not both.
            if (assetDurationNowOrLater(
                    entry->asset, &length, [weakButton] { return !weakButton.expired(); },
                    [weakStrip](const std::optional<double> &read) {
                        if (auto shown = weakStrip.lock())
                            addDurationLabel(*shown, read);
                    }))
                addDurationLabel(*strip, length);
        }
        // The tick is drawn from the set each time a cell is built, so it survives scrolling and
        // reloads.
        if (isSelected(entry))
            button->setImageForState(UIImage::imageNamed("select_overlay.png"), UIControlStateNormal);
        button->addTarget(inEditMode_ ? buttonAction(self, &PhotoAlbumViewController::toggleSelection)
                                      : buttonAction(self, &PhotoAlbumViewController::viewPhoto),
                          UIControlEventTouchUpInside);
        row->addSubview(button);
    }
}

// Changes only the tapped button and leaves the table as it is. The index is checked because
// loadPhotos() may have replaced the list since the button was made.
void PhotoAlbumViewController::toggleSelection(UIButton &button)
{
    const size_t index = static_cast<size_t>(button.tag());
    if (index >= contents_->size())
        return;
    const KQMetadataPtr &entry = (*contents_)[index];
    const bool ticked = selectedItems_.toggle(entry);
    button.setImageForState(UIImage::imageNamed(ticked ? "select_overlay.png" : "empty.png"), UIControlStateNormal);
}

// The viewer gets the whole list along with the tapped entry. The detail pane is passed only on
// the iPad; elsewhere it is null and the navigation controller is what the viewer has to work
// with.
void PhotoAlbumViewController::viewPhoto(UIButton &button)
{
    const size_t index = static_cast<size_t>(button.tag());
    if (index >= contents_->size())
        return;
    ViewerPanes::open((*contents_)[index], contents_, isPadIdiom() ? detailViewController_ : nullptr,
                      navigationController());
}

void PhotoAlbumViewController::switchToEditMode()
{
    inEditMode_ = true;
    loadToolbar();
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withSystemItem(
        UIBarButtonSystemItem::Done, itemAction(sharedAs<PhotoAlbumViewController>(), &PhotoAlbumViewController::switchToViewMode)));
    // Cleared before the reload, so that the rebuilt cells show no old ticks.
    selectedItems_.clear();
    tableView()->reloadData();
}

void PhotoAlbumViewController::switchToViewMode()
{
    inEditMode_ = false;
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(true, true);
    setEditItem();
    selectedItems_.clear();
    tableView()->reloadData();
}

// Makes new items on each call, so copyItem_ always names the one now in the toolbar, which the
// popover needs as its anchor.
void PhotoAlbumViewController::loadToolbar()
{
    auto self = sharedAs<PhotoAlbumViewController>();
    auto flexible = [] { return UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace); };
    auto selectAll = UIBarButtonItem::withTitle("Select All", UIBarButtonItemStyle::Bordered,
                                                itemAction(self, &PhotoAlbumViewController::selectAllItems));
    std::weak_ptr<PhotoAlbumViewController> weak = self;
    copyItem_ = UIBarButtonItem::withTitle("Copy to", UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &item) {
        if (auto screen = weak.lock())
            screen->showServerPicker(item);
    });
    setToolbarItemsAnimated({flexible(), selectAll, flexible(), copyItem_, flexible()}, true);
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(false, true);
}

void PhotoAlbumViewController::selectAllItems()
{
    for (const auto &entry : *contents_) selectedItems_.add(entry);
    tableView()->reloadData();
    // The items are shared with the toolbar, so changing them here changes what is shown. The
    // current title serves as the state: it is how this method and deselectAllItems() find the
    // button they turn into each other's.
    auto items = toolbarItems();
    auto self = sharedAs<PhotoAlbumViewController>();
    for (auto &item : items)
        if (item->title() == "Select All") {
            item->setTitle("Deselect All");
            item->setAction(itemAction(self, &PhotoAlbumViewController::deselectAllItems));
        }
}

void PhotoAlbumViewController::deselectAllItems()
{
    selectedItems_.clear();
    tableView()->reloadData();
    auto items = toolbarItems();
    auto self = sharedAs<PhotoAlbumViewController>();
    for (auto &item : items)
        if (item->title() == "Deselect All") {
            item->setTitle("Select All");
            item->setAction(itemAction(self, &PhotoAlbumViewController::selectAllItems));
        }
}

void PhotoAlbumViewController::showServerPicker(UIBarButtonItem &)
{
    // Asked before anything is presented, so the picker never opens for an empty selection.
    if (selectedItems_.empty()) {
        auto alert = std::make_shared<UIAlertView>("Error", "Please select photos to upload.",
                                                   std::weak_ptr<UIAlertViewDelegate>(), "OK", std::vector<std::string>{});
        alert->show();
        return;
    }
    // On the iPad a second tap on "Copy to" closes the open picker instead of stacking another.
    if (isPadIdiom() && popoverCtrl_ && popoverCtrl_->isPopoverVisible()) {
        popoverCtrl_->dismissPopoverAnimated(true);
        popoverCtrl_.reset();
        return;
    }
    auto picker = std::make_shared<LocationPickerViewController>(UITableViewStyle::Grouped);
    picker->setServerFolderPickerDelegate(std::static_pointer_cast<ServerFolderPickerViewControllerDelegate>(
        sharedAs<PhotoAlbumViewController>()));
    picker->setHideLocalLocation(true);
    auto nav = UINavigationController::create(picker);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (isPadIdiom()) {
        popoverCtrl_ = UIPopoverController::create(nav);
        // The picker is given its popover after the popover is made around it, and before it is
        // shown.
        picker->setPopoverCtrl(popoverCtrl_);
        popoverCtrl_->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(copyItem_, 0, true);
    } else {
        presentViewControllerAnimatedCompletion(nav, true);
    }
}

void PhotoAlbumViewController::didPickServerWithFolderWithAction(const ServerInfoPtr &serverInfo,
                                                                 const KQMetadataPtr &folder, int32_t)
{
    // The representations are read where the rows are made: on a worker
    // for a long selection.
    auto transfers = TransmissionViewController::sharedTransmissionViewController();
    const bool queued =
        transfers->addBackgroundUploadsOfAssetsWithServerInfoToServerFolder(serverInfo, selectedItems_.items(), folder);
    // Must follow the queueing above, because it clears the selection being uploaded. Edit mode
    // ends whether or not anything was queued.
    switchToViewMode();
    auto nav = navigationController();
    // Nothing queued (the queue's alert says why): no transfer screen.
    if (!nav || !queued)
        return;
    auto stack = nav->viewControllers();
    // The transfer screen is a single shared instance, and UIKit does not allow a controller to be
    // pushed while it is already in the stack. So it is taken out first, without animation: [root,
    // transfers, album] becomes [root, album], and the push then gives [root, album, transfers].
    auto at = std::find(stack.begin(), stack.end(), std::static_pointer_cast<UIViewController>(transfers));
    if (at != stack.end()) {
        stack.erase(at);
        nav->setViewControllersAnimated(stack, false);
    }
    nav->pushViewControllerAnimated(transfers, true);
}

// Cancelling the picker also drops the selection and ends edit mode.
void PhotoAlbumViewController::didCancelServerFolderPicker()
{
    switchToViewMode();
}

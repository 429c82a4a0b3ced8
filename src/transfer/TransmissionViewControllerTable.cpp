// The screen half of TransmissionViewController: appearance, the eight
// sections and their cells, progress bars, the cell delegate and the clear
// sheet.
#include "transfer/TransmissionViewController.h"

#include "platform/foundation/Paths.h"
#include "transfer/TransmissionTableViewCell.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/ServerInfoService.h"
#include "util/ui/VantrelAlertView.h"

#include <algorithm>

namespace {

// Used both to dequeue a cell and to create one; the two uses must agree, or no scrolled-off cell
// would be found again for reuse.
constexpr const char *kCellIdentifier = "Cell";
// Horizontal layout of a row, in points. Text and the small server icons start at x 70. An icon 16
// wide ends at 86, so the location label at 90 leaves a gap of 4. With its width capped at 200
// that label ends at 290 at the latest, inside the name's right edge at 310.
constexpr double kTextX = 70;
constexpr double kNameWidth = 240;
constexpr double kLineGap = 5;
constexpr double kServerIconSize = 16;
constexpr double kLocationLabelX = 90;
constexpr double kLocationLabelMaxWidth = 200;

struct SectionHeader {
    const char *key;
    const char *english;
};

// Indexed directly by section number, so the order here has to follow the kSection constants that
// tableDataForSection() switches on. A missing entry would still compile and leave null pointers
// in the last slot.
constexpr SectionHeader kSectionHeaders[TransmissionViewController::kSectionCount] = {
    {"trans.downloads.in.progress.message", "Downloads in Progress"},
    {"trans.uploads.in.progress.message", "Uploads in Progress"},
    {"trans.move.in.progress.message", "Move in Progress"},
    {"trans.copy.in.progress.message", "Copy in Progress"},
    {"trans.recent.downloads.message", "Recent Downloads"},
    {"trans.recent.uploads.message", "Recent Uploads"},
    {"trans.recent.move.message", "Recent Move"},
    {"trans.recent.copy.message", "Recent Copy"},
};

// The server a row names, for its line: the name and kind are all a row
// shows, so the server's password is not read to draw it.
ServerInfoPtr serverFor(const std::optional<std::string> &serverID)
{
    // No id stands for the device itself, so the service is not asked. Null can therefore mean two
    // things, and callers keep the id at hand to tell them apart.
    if (!serverID) return nullptr;
    return ServerInfoService::sharedServerInfoService()->serverNameWithServerID(*serverID);
}

// "From: name", "From: Unknown" (the server was deleted) or "From: Local"
// (the device), in gray 13-point text at most 200 points wide.
std::shared_ptr<UILabel> locationLabel(const char *prefix, const ServerInfoPtr &serverInfo,
                                       const std::optional<std::string> &serverID)
{
    // The id settles what a null server means. With prefix "To: ", a null server and an id that is
    // set, the text is "To: Unknown"; with no id either, it is "To: Local".
    std::string place = serverInfo ? serverInfo->displayName() : serverID ? "Unknown" : "Local";
    auto label = std::make_shared<UILabel>();
    label->setText(std::string(prefix) + place);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::grayColor());
    label->setBackgroundColor(UIColor::clearColor());
    CGSize size = label->sizeThatFits(CGSizeMake(kLocationLabelMaxWidth, 1000));
    // The fitted width is capped, so a long name measured at 230 gets a frame of 200. The origin
    // stays at zero here because the caller places the label.
    label->setFrame(CGRectMake(0, 0, std::min(size.width, kLocationLabelMaxWidth), size.height));
    return label;
}

} // namespace

// --- Appearance -----------------------------------------------------------

bool TransmissionViewController::isViewHidden() { return view()->isHidden(); }

void TransmissionViewController::reloadTable()
{
    if (auto table = tableView()) table->reloadData();
}

void TransmissionViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setHidesBottomBarWhenPushed(true);
    if (CommonUtils::isIPad()) setPreferredContentSize(CGSizeMake(320, 600));
    // The controller owns the button and the button owns its handler, so a strong capture would
    // form a cycle and keep the screen alive for good.
    std::weak_ptr<TransmissionViewController> weakSelf =
        std::static_pointer_cast<TransmissionViewController>(shared_from_this());
    // Kept in a member as well as in the navigation item, because clearAllTransmissionInfo()
    // anchors its sheet to this button.
    clearButtonItem_ = UIBarButtonItem::withTitle(LocalizedUtils::localizedStringForKeyComment("clear.all", "Clear All"),
                                                  UIBarButtonItemStyle::Plain, [weakSelf](UIBarButtonItem &) {
                                                      if (auto screen = weakSelf.lock()) screen->clearAllTransmissionInfo();
                                                  });
    navigationItem().setRightBarButtonItem(clearButtonItem_);
    tableView()->setRowHeight(kRowHeight);
}

void TransmissionViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    // Undoes the hiding done in viewDidDisappear(). The pair keeps isViewHidden() in step with
    // whether the screen is showing.
    view()->setHidden(false);
    // The flag lasts for one appearance: it is cleared once the Done button is installed. It has
    // to be set again before a later appearance that needs the button, since otherwise the else
    // branch removes the left item.
    if (showDoneButton_) {
        std::weak_ptr<TransmissionViewController> weakSelf =
            std::static_pointer_cast<TransmissionViewController>(shared_from_this());
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle(
            LocalizedUtils::localizedStringForKeyComment("done", "Done"), UIBarButtonItemStyle::Bordered,
            [weakSelf](UIBarButtonItem &) {
                if (auto screen = weakSelf.lock()) screen->dismissModalViewControllerAnimated(true);
            }));
        showDoneButton_ = false;
    } else {
        navigationItem().setLeftBarButtonItem(nullptr);
    }
    if (auto navigation = navigationController()) navigation->setToolbarHiddenAnimated(true, animated);
}

void TransmissionViewController::viewDidAppear(bool animated)
{
    UITableViewController::viewDidAppear(animated);
    // The queue may hold many rows: they are read off the main thread, and
    // the table reloads when they arrive.
    reloadTransmissionsInBackground();
    // Shows the lists as they stand now, without waiting for the background read to finish.
    reloadTable();
}

void TransmissionViewController::viewDidDisappear(bool animated)
{
    UITableViewController::viewDidDisappear(animated);
    view()->setHidden(true);
}

// --- Sections -------------------------------------------------------------

const TransmissionInfoPtrList *TransmissionViewController::tableDataForSection(int section) const
{
    // Row counts, headers and cells all go through this lookup, so they agree on which list a
    // section shows. The pointer refers to a member list, not a copy: it is valid only as long as
    // the controller and sees later changes. An unknown section gives null, which callers must
    // check.
    switch (section) {
    case kSectionDownloading: return &downloadingTableData_;
    case kSectionUploading: return &uploadingTableData_;
    case kSectionMoving: return &movingTableData_;
    case kSectionCopying: return &copyingTableData_;
    case kSectionDownloaded: return &downloadedTableData_;
    case kSectionUploaded: return &uploadedTableData_;
    case kSectionMoved: return &movedTableData_;
    case kSectionCopied: return &copiedTableData_;
    default: return nullptr;
    }
}

// The count is fixed. An empty section stays in the table with no rows and no title, so section
// numbers never shift and can be used to pick a list or a removal method.
int TransmissionViewController::numberOfSectionsInTableView(UITableView &) { return kSectionCount; }

int TransmissionViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    const TransmissionInfoPtrList *list = tableDataForSection(section);
    return list ? int(list->size()) : 0;
}

std::string TransmissionViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    const TransmissionInfoPtrList *list = tableDataForSection(section);
    // An empty title leaves an empty section without header text. The null test also guards the
    // array access below, since a list is returned only for a known section.
    if (!list || list->empty()) return {};
    return LocalizedUtils::localizedStringForKeyComment(kSectionHeaders[section].key, kSectionHeaders[section].english);
}

double TransmissionViewController::tableViewHeightForRowAtIndexPath(UITableView &tableView, const NSIndexPath &)
{
    return tableView.rowHeight();
}

UITableViewCellPtr TransmissionViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                             const NSIndexPath &indexPath)
{
    // The cast gives null both when no cell is waiting for reuse and when the cell is of another
    // type; either way a new one is made.
    auto cell = std::dynamic_pointer_cast<TransmissionTableViewCell>(tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (cell) {
        // A reused cell still carries the views of the row it showed before, and the new content
        // would be stacked on top of them.
        cell->removeSubviews();
    } else {
        cell = TransmissionTableViewCell::initWithStyleReuseIdentifier(UITableViewCellStyle::Default, kCellIdentifier);
        auto self = std::static_pointer_cast<TransmissionViewController>(shared_from_this());
        // Set only on creation; a reused cell was set up here earlier and keeps its delegate.
        cell->setDelegate(std::static_pointer_cast<TransmissionTableViewCellDelegate>(self));
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    configureCellViewCellForRowAtIndexPath(cell, indexPath);
    return cell;
}

void TransmissionViewController::configureCellViewCellForRowAtIndexPath(
    const std::shared_ptr<TransmissionTableViewCell> &cell, const NSIndexPath &indexPath)
{
    const TransmissionInfoPtrList *list = tableDataForSection(indexPath.section);
    // An index path outside the current lists returns before any row is read, rather than running
    // past the end.
    if (!list || indexPath.row < 0 || indexPath.row >= int(list->size())) return;
    const TransmissionInfoPtr &row = (*list)[indexPath.row];
    // The cell gets the list's own shared record, not a copy. updateProgressBar() finds the cell
    // by comparing this pointer.
    cell->setTransInfo(row);

    CGRect contentBounds = cell->contentView()->bounds();
    // Leaves 5 points free above and below: a content view 100 high gives a container at y 5 that
    // is 90 high. The flexible mask lets it follow later size changes of the cell.
    auto content = std::make_shared<UIView>(CGRectMake(0, 5, contentBounds.size.width, contentBounds.size.height - 10));
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    const std::string name = row->sourceFileName.value_or("");
    // A row with no format set compares unequal to the folder format, so it gets an icon chosen
    // from its name's extension.
    const bool folder = row->fileFormat == std::optional<std::string>(kTransmissionFileFormatFolder);
    cell->imageView()->setImage(
        UIImage::imageNamed(folder ? std::string("folder") : CommonUtils::iconFileName(platform::path::pathExtension(name))));

    auto nameLabel = std::make_shared<UILabel>();
    nameLabel->setText(name);
    nameLabel->setFont(UIFont::boldSystemFontOfSize(15));
    nameLabel->setBackgroundColor(UIColor::clearColor());
    nameLabel->setFrame(CGRectMake(kTextX, 0, kNameWidth, nameLabel->sizeThatFits(CGSizeMake(kNameWidth, 1000)).height));
    content->addSubview(nameLabel);

    // The source line, then the target line, each an icon and a label.
    double y = CGRectGetMaxY(nameLabel->frame()) + kLineGap;
    // Captures y by reference, so each call moves the next line down. With a name label 18 high, y
    // starts at 23; a location label 16 high moves it to 44, and a second one to 65, where the bar
    // or status text goes. The calls must therefore run from top to bottom.
    auto addLocationLine = [&](const std::optional<std::string> &serverID, bool source) {
        // The server is null for a deleted server and for the device alike, so the icon lookup
        // receives the same argument in both cases; only the label's text differs.
        ServerInfoPtr server = serverFor(serverID);
        auto icon = std::make_shared<UIImageView>(UIImage::imageNamed(CommonUtils::iconImageFromServerInfo(server)));
        icon->setFrame(CGRectMake(kTextX, y, kServerIconSize, kServerIconSize));
        content->addSubview(icon);
        auto label = source ? fromLocationLableWithServerInfoWithTransmissionInfo(server, *row)
                            : toLocationLableWithServerInfoWithTransmissionInfo(server, *row);
        // Only the origin is replaced, which keeps the size fitted by locationLabel().
        CGRect frame = label->frame();
        frame.origin = CGPointMake(kLocationLabelX, y);
        label->setFrame(frame);
        content->addSubview(label);
        y = CGRectGetMaxY(frame) + kLineGap;
    };
    addLocationLine(row->serverID, true);
    addLocationLine(row->targetServerID, false);

    // The choice between bar and text is made only while the cell is configured. When a row starts
    // or stops transferring, its cell has to be configured again to switch; updateProgressBar()
    // merely moves an existing bar.
    if (row->transmissionStatus == kTransmissionStatusTransferring) {
        auto bar = std::make_shared<UIProgressView>(UIProgressViewStyle::Default);
        bar->setFrame(CGRectMake(kTextX, y, 200, 20));
        bar->setProgress(row->transmissionPercent);
        bar->setTag(row->rowid + kProgressBarTagBase);
        content->addSubview(bar);
    } else {
        std::string text;
        // A stored message takes precedence over the status, and an empty one counts as none. A
        // failed row with the message "Disk full" shows that text; with an empty message it shows
        // "Failed".
        if (row->message && !row->message->empty()) {
            text = *row->message;
        } else {
            switch (row->transmissionStatus) {
            case kTransmissionStatusFailed:
                text = LocalizedUtils::localizedStringForKeyComment("trans.failed.message", "Failed");
                break;
            case kTransmissionStatusFinished:
                text = LocalizedUtils::localizedStringForKeyComment("trans.finished.message", "Finished");
                break;
            case kTransmissionStatusWaiting:
                text = LocalizedUtils::localizedStringForKeyComment("trans.waiting.message", "Waiting");
                break;
            // Any other status leaves the text empty.
            default: break;
            }
        }
        // Starts with no size; sizeToFit() below sets it, and must come after the text and font it
        // measures.
        auto status = std::make_shared<UILabel>(CGRectMake(kTextX, y, 0, 0));
        status->setText(text);
        status->setTextColor(UIColor::grayColor());
        status->setBackgroundColor(UIColor::clearColor());
        status->setFont(UIFont::systemFontOfSize(13));
        status->sizeToFit();
        content->addSubview(status);
    }
    cell->addContentView(content);
}

std::shared_ptr<UILabel> TransmissionViewController::fromLocationLableWithServerInfoWithTransmissionInfo(
    const ServerInfoPtr &serverInfo, const TransmissionInfo &row)
{
    // Passes the row's source id along with the server, so that a null server can still be worded
    // correctly. The server must have been looked up with that same id.
    return locationLabel("From: ", serverInfo, row.serverID);
}

std::shared_ptr<UILabel> TransmissionViewController::toLocationLableWithServerInfoWithTransmissionInfo(
    const ServerInfoPtr &serverInfo, const TransmissionInfo &row)
{
    return locationLabel("To: ", serverInfo, row.targetServerID);
}

void TransmissionViewController::updateProgressBar(const TransmissionInfoPtr &row)
{
    if (!row) return;
    // The bar is sought in the cell that shows this very record, not by its
    // tag across the screen: a cleared queue leaves its running transfers
    // listed with row id 0, so two of them would share one tag and one bar.
    for (const auto &visible : tableView()->visibleCells()) {
        auto cell = std::dynamic_pointer_cast<TransmissionTableViewCell>(visible);
        // Compares identity, not content: a separate record with equal fields does not match.
        if (!cell || cell->transInfo() != row || !cell->cellContentView()) continue;
        // A row configured with status text has no progress view, so the loop does nothing for it.
        for (const auto &bar : cell->cellContentView()->subviewsOfType<UIProgressView>())
            bar->setProgressAnimated(row->transmissionPercent, true);
        return;
    }
}

// --- Cell delegate --------------------------------------------------------

void TransmissionViewController::beginGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &cell,
                                                                        const TransmissionInfoPtr &)
{
    // Keeps at most one visible row's action view open: starting a gesture on one cell closes the
    // others. The cell being touched is left out so that its own view is not dismissed.
    for (auto &visible : tableView()->visibleCells()) {
        auto other = std::dynamic_pointer_cast<TransmissionTableViewCell>(visible);
        if (other && other.get() != &cell && other->showingActionView()) other->removeCellActionView(true);
    }
}

void TransmissionViewController::endGestureOnCellWithTransmissionInfo(TransmissionTableViewCell &,
                                                                      const TransmissionInfoPtr &)
{
}

void TransmissionViewController::syncCellWithTransmissionInfo(TransmissionTableViewCell &, const TransmissionInfoPtr &row)
{
    // The row alone decides what is restarted; unlike deletion, the cell's section is not
    // consulted.
    restartDownloadedRow(row);
}

void TransmissionViewController::deleteCellWithTransmissionInfo(TransmissionTableViewCell &cell,
                                                                const TransmissionInfoPtr &row)
{
    // The section is asked for at the moment of deletion, as it tells which list the row belongs
    // to. A cell the table can no longer place has no index path, and nothing is removed.
    auto indexPath = tableView()->indexPathForCell(cell);
    if (!indexPath) return;
    // Has to stay in step with tableDataForSection(). The record itself is passed on rather than
    // its row number.
    switch (indexPath->section) {
    case kSectionDownloading: removeDownloadingRow(row); break;
    case kSectionUploading: removeUploadingRow(row); break;
    case kSectionMoving: removeMovingRow(row); break;
    case kSectionCopying: removeCopyingRow(row); break;
    case kSectionDownloaded: removeDownloadedRow(row); break;
    case kSectionUploaded: removeUploadedRow(row); break;
    case kSectionMoved: removeMovedRow(row); break;
    case kSectionCopied: removeCopiedRow(row); break;
    default: break;
    }
}

// --- Clear sheet ----------------------------------------------------------

std::shared_ptr<UIActionSheet> TransmissionViewController::clearAllTransmissionInfo()
{
    view(); // the bar button the sheet is shown from comes with the view
    // The handlers hold the screen weakly, so an open sheet does not keep it alive, and a choice
    // made after it is gone does nothing.
    std::weak_ptr<TransmissionViewController> weakSelf =
        std::static_pointer_cast<TransmissionViewController>(shared_from_this());
    auto sheet = VantrelActionSheet::actionSheetWithTitle("");
    sheet->addButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("clear.all", "Clear All"), [weakSelf] {
        if (auto screen = weakSelf.lock()) screen->clearAllRows();
    });
    sheet->addButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("clear.unsynced.items", "Clear Unsynced Items"), [weakSelf] {
            if (auto screen = weakSelf.lock()) screen->clearUnsyncedRows();
        });
    // The empty handler means cancelling changes no rows.
    sheet->setCancelButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel"), {});
    sheet->setActionSheetStyle(UIActionSheetStyle::BlackTranslucent);
    sheet->showFromBarButtonItemAnimated(clearButtonItem_, true);
    // The sheet is returned for callers that want to hold it; the Clear All button ignores the
    // result.
    return sheet;
}

/*
 * Offers the places a file can go and routes the choice onwards. Section 0 holds the two local
 * rows and section 1 the servers gathered by loadServers; the row counts, headers, cells and taps
 * all depend on that fixed numbering. A tap on a folder or server row pushes a folder picker that
 * reports straight to the delegate given to it here, so its answer doesn't pass back through this
 * controller. The photo row is settled here instead, with a question whose two answers go to the
 * local delegate.
 */
#include "browser/LocationPickerViewController.h"

#include "platform/photos/AssetsLibrary.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ServerInfoService.h"
#include "util/ui/VantrelAlertView.h"

#include <cstdio>

namespace {


} // namespace

void LocationPickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setTitle(fileAction_ == 5 ? "Save to..." : "Copy Files");
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 400));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 400));
    }
    // On the iPad the Done button appears only when some controller presents this one; otherwise
    // there is no button here that cancels.
    if (!CommonUtils::isIPad() || presentingViewController()) {
        std::weak_ptr<LocationPickerViewController> weak = sharedAs<LocationPickerViewController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
            localized("done", "Done"), UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem &) {
                if (auto self = weak.lock())
                    self->dismiss();
            }));
    }
    tableView()->setSectionHeaderHeight(0);
    tableView()->setSectionFooterHeight(0);
    if (CommonUtils::isIPad())
        tableView()->setSeparatorColor(UIColor::lightGrayColor());
    loadServers();
}

void LocationPickerViewController::loadServers()
{
    // Emptied first so that a second call doesn't list servers twice. Null entries and other
    // protocol types are skipped. The table isn't reloaded here, so a caller that runs this once
    // rows are on screen has to reload it, as the row count and cells index this list.
    ftpServers_.clear();
    for (auto &server : ServerInfoService::sharedServerInfoService()->allServerInfos())
        if (server && server->protocolType() == 4)
            ftpServers_.push_back(server);
}

int LocationPickerViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    // Hiding the local places empties section 0 but doesn't remove it, so servers remain section 1
    // and the index tests elsewhere still hold.
    if (section == 0)
        return hideLocalLocation_ ? 0 : 2;
    return int(ftpServers_.size());
}

std::string LocationPickerViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    if (section == 0)
        return hideLocalLocation_ ? "" : "Local";
    return ftpServers_.empty() ? "" : "FTP Servers";
}

double LocationPickerViewController::tableViewHeightForHeaderInSection(UITableView &, int section)
{
    // Section 0 keeps its header space even with its rows hidden, while an empty server section
    // takes up none.
    if (section == 0)
        return kHeaderHeight;
    return ftpServers_.empty() ? 0 : kHeaderHeight;
}

double LocationPickerViewController::tableViewHeightForFooterInSection(UITableView &tableView, int section)
{
    // Only the last section gets space below it: with two sections, section 1 equals 2 - 1 and
    // gets 50, and section 0 gets 0.
    return section == numberOfSectionsInTableView(tableView) - 1 ? kHeaderHeight : 0;
}

UITableViewCellPtr LocationPickerViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                               const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    // Set again for every row because cells are reused: one that last showed "Camera Roll" has no
    // indicator, and would otherwise carry that over to a folder or server row.
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    if (indexPath.section == 0) {
        if (indexPath.row == 0) {
            cell->textLabel()->setText("Local");
            cell->imageView()->setImage(UIImage::imageNamed("local_iphone.png"));
        } else {
            cell->textLabel()->setText("Camera Roll");
            cell->imageView()->setImage(UIImage::imageNamed("photolibrary.png"));
            cell->setAccessoryType(UITableViewCellAccessoryType::None);
        }
    } else if (indexPath.row >= 0 && size_t(indexPath.row) < ftpServers_.size()) {
        const auto &server = ftpServers_[size_t(indexPath.row)];
        cell->textLabel()->setText(server->displayName());
        cell->imageView()->setImage(UIImage::imageNamed(CommonUtils::iconImageFromServerInfo(server)));
    }
    return cell;
}

void LocationPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                   const NSIndexPath &indexPath)
{
    auto nav = navigationController();
    if (indexPath.section == 0 && indexPath.row == 0) {
        // An action of 0 becomes 4 here, and any other value is passed on as it is. So 5 arrives
        // as 5, which the folder picker needs in order to close its modal presentation and not a
        // popover.
        auto picker = std::make_shared<LocalFolderPickerViewController>(
            UITableViewStyle::Plain, CommonUtils::getDocFolderPath(), fileAction_ ? fileAction_ : 4);
        picker->setDelegate(localFolderPickerDelegate_);
        if (CommonUtils::isIPad())
            picker->setPopoverCtrl(popoverCtrl_);
        if (nav)
            nav->pushViewControllerAnimated(picker, true);
    } else if (indexPath.section == 0 && indexPath.row == 1) {
        saveToCameraRoll();
    } else if (indexPath.section == 1 && indexPath.row >= 0 && size_t(indexPath.row) < ftpServers_.size()) {
        const auto &server = ftpServers_[size_t(indexPath.row)];
        // The same rule with another default: 0 becomes 2, while 1 stays 1. The picker starts at
        // the root folder worked out for this server.
        auto picker = ServerFolderPickerViewController::create(UITableViewStyle::Grouped, server,
                                                               WrapperPorxy::rootFolderForServerInfo(server),
                                                               fileAction_ ? fileAction_ : 2);
        picker->setDelegate(serverFolderPickerDelegate_);
        picker->setPopoverCtrl(popoverCtrl_);
        if (nav)
            nav->pushViewControllerAnimated(picker, true);
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void LocationPickerViewController::saveToCameraRoll()
{
    const auto status = platform::ALAssetsLibrary::authorizationStatus();
    // Only a restricted or denied status stops here, with a message on how to allow access. A user
    // who hasn't been asked yet goes on to the question below.
    if (CommonUtils::systemFoundationVersion() >= 992 &&
        (status == platform::ALAuthorizationStatusRestricted || status == platform::ALAuthorizationStatusDenied)) {
        auto alert = std::make_shared<UIAlertView>(
            localized("photo.library.load.photo.failed.title", "Cannot Reach Your Photos"),
            nsstring::replacingFirstPlaceholder(localized("photo.library.how.to.enable.privacy.ios6orlater.message",
                             "%@ may not use your photos. Allow it under Settings > Privacy > Photos."),
                   localized("app.name", "Corblin")),
            std::weak_ptr<UIAlertViewDelegate>(), localized("ok", "OK"), std::vector<std::string>{});
        alert->show();
        return;
    }
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        localized("picker.save.to", "Save to..."),
        localized("picker.save.photo.confirm", "Would you save photos to Camera Roll?"));
    std::weak_ptr<LocationPickerViewController> weak = sharedAs<LocationPickerViewController>();
    // Both handlers hold the controller weakly and do nothing if it has gone by the time of the
    // tap. While they run, the locked pointer keeps it alive through the delegate call and the
    // closing after it.
    alert->setCancelButtonWithTitleHandler(localized("no", "NO"), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->localFolderPickerDelegate_.lock())
            d->didCancelFolderPicker();
        self->closeChooser();
    });
    alert->addButtonWithTitleHandler(localized("yes", "YES"), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Nothing is saved here: the delegate only learns that the photo library was chosen, and
        // carries out the saving itself.
        if (auto d = self->localFolderPickerDelegate_.lock())
            d->didPickCameraRoll();
        self->closeChooser();
    });
    alert->show();
}

void LocationPickerViewController::closeChooser()
{
    if (CommonUtils::isIPad()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

void LocationPickerViewController::dismiss()
{
    dismissViewControllerAnimatedCompletion(true);
    // Just one delegate hears of the cancel, the server one first, so an object that serves as
    // both isn't told twice. The local one is told only when no server delegate is alive.
    if (auto d = serverFolderPickerDelegate_.lock()) {
        d->didCancelServerFolderPicker();
        return;
    }
    if (auto d = localFolderPickerDelegate_.lock())
        d->didCancelFolderPicker();
}

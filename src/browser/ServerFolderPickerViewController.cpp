/*
 * Shows the subfolders of one server folder as a table and reports the folder the user settles on.
 * create starts a listing through subfoldersInFolder; the answer reaches didListFolder, which
 * filters and sorts it into subfolders_, the list the table methods read. When protocolType is 3,
 * certain errors open a login prompt instead of the error box, and its OK button puts the typed
 * login into serverInfo_ and lists again. A tapped row pushes a further picker with the same
 * server record, delegate and action code, so a save from any depth reaches the same receiver.
 */
#include "browser/ServerFolderPickerViewController.h"

#include "browser/PickerViews.h"

#include "browser/RememberedLogin.h"
#include "platform/foundation/StringCompare.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+Vantrel.h"
#include "util/ui/VantrelAlertView.h"

#include <algorithm>

ServerFolderPickerViewController::ServerFolderPickerViewController(UITableViewStyle style, ServerInfoPtr serverInfo,
                                                                   KQMetadataPtr folder, int32_t action)
    : UITableViewController(style), action_(action), currentFolderPath_(std::move(folder)),
      serverInfo_(std::move(serverInfo))
{
    // A null folder is accepted and leaves the title unset.
    if (currentFolderPath_)
        setTitle(currentFolderPath_->name);
}

// The listing takes a weak pointer to the picker through sharedAs, so it is started here, once
// make_shared has finished, and not in the constructor. The folder is copied into the picker, not
// moved, because the next call still needs it.
std::shared_ptr<ServerFolderPickerViewController>
ServerFolderPickerViewController::create(UITableViewStyle style, ServerInfoPtr serverInfo, KQMetadataPtr folder,
                                         int32_t action)
{
    auto picker = std::make_shared<ServerFolderPickerViewController>(style, std::move(serverInfo), folder, action);
    picker->subfoldersInFolder(folder);
    return picker;
}

// Pass the picker's own folder, as both callers do: didListFolder filters the answer against
// currentFolderPath_, not against this argument.
void ServerFolderPickerViewController::subfoldersInFolder(const KQMetadataPtr &folder)
{
    auto proxy = WrapperPorxy::initWithServerInfo(serverInfo_);
    CommonUtils::showLoadingActivatorInView(view());
    // Set before the request goes out. A handler that ran during the call would clear the flag,
    // and setting it afterwards would leave it stuck at true.
    listing_ = true;
    std::weak_ptr<ServerFolderPickerViewController> weak = sharedAs<ServerFolderPickerViewController>();
    proxy->contentsOfDirectoryAtPathCompleteHandler(
        folder, [weak](const std::optional<KQMetadataList> &entries, const platform::OptError &error) {
            // A picker that has gone drops the answer.
            if (auto self = weak.lock())
                self->didListFolder(entries, error);
        });
}

// Ends the listing in one of three ways: a login prompt, the error box, or a new list. Each of
// them reloads the table, because subfolders_ has changed in each.
void ServerFolderPickerViewController::didListFolder(const std::optional<KQMetadataList> &entries,
                                                     const platform::OptError &error)
{
    listing_ = false;
    CommonUtils::removeLoadingActivatorFromView(view());
    if (error) {
        subfolders_.clear();
        if (serverInfo_ && serverInfo_->protocolType() == 3) {
            // The typed login is dropped on every error of this protocol, whatever the code, so
            // the next listing does not start from a login that was in use when this one failed.
            serverInfo_->removeObjectForKey(SMB_TEMP_LOGIN_NAME_KEY);
            serverInfo_->removeObjectForKey(SMB_TEMP_LOGIN_PASSWD_KEY);
            const int code = error->code;
            // This code gets a fixed, localized text; the codes tested below show the error's own
            // description in the prompt.
            if (code == 223331) {
                askForUserPasswordWithMessage(
                    LocalizedUtils::localizedStringForKeyComment("wrapper.permission.denied", "Permission Denied"));
                tableView()->reloadData();
                return;
            }
            // Any other code falls through to the error box, with no prompt and no retry.
            if (code == 3 || code == 13 || code == 1 || code == 22) {
                askForUserPasswordWithMessage(error->localizedDescription);
                tableView()->reloadData();
                return;
            }
        }
        CommonUtils::showMessageBoxWithTitleMessage(LocalizedUtils::localizedStringForKeyComment("error", "Error"),
                                                    error->localizedDescription);
        tableView()->reloadData();
        return;
    }
    if (serverInfo_ && (serverInfo_->protocolType() == 4 || serverInfo_->protocolType() == 7))
        rememberLoginOfServer(serverInfo_, {.emptyTypedValueCountsAsAbsent = false, .saveWhenNothingRemembered = true});
    // A missing entry list without an error counts as an empty folder. Filtering comes first
    // because the sort dereferences each entry and the filter is what removes null ones.
    subfolders_ = sortContentsByName(foldersToShow(entries.value_or(KQMetadataList{}), currentFolderPath_));
    tableView()->reloadData();
}

KQMetadataList ServerFolderPickerViewController::foldersToShow(const KQMetadataList &entries,
                                                              const KQMetadataPtr &listed)
{
    KQMetadataList out;
    for (const auto &entry : entries) {
        if (!entry || !entry->isDir)
            continue;
        // The virtual folders are recognised by identifier, not by name, so an ordinary folder
        // with a similar name stays in the list.
        if (entry->identifier == kAllFilesIdentifier || entry->identifier == kStarredFilesIdentifier)
            continue;
        // Some listings may contain the listed folder itself. With "/Docs" listed, an entry
        // "/docs" is dropped and "/docs/a" is kept. When the listed folder is null or has no path,
        // the entry to drop is the root "/".
        if (listed && !listed->path.empty()) {
            if (nsstring::isEqualToStringIgnoreCase(entry->path, listed->path))
                continue;
        } else if (entry->path == "/") {
            continue;
        }
        out.push_back(entry);
    }
    return out;
}

// Works on a copy and leaves the argument as it was. By these options "file2" comes before
// "File10", since 2 is less than 10 and case does not count. Forced ordering still separates names
// that differ only in case or width, and the stable sort keeps identical names in the order they
// were listed.
KQMetadataList ServerFolderPickerViewController::sortContentsByName(const KQMetadataList &entries)
{
    using namespace platform::text;
    const unsigned options = CompareCaseInsensitive | CompareNumeric | CompareWidthInsensitive | CompareForcedOrdering;
    KQMetadataList out = entries;
    std::stable_sort(out.begin(), out.end(), [&](const KQMetadataPtr &a, const KQMetadataPtr &b) {
        return compare(a->name, b->name, options) < 0;
    });
    return out;
}

void ServerFolderPickerViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 400));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 400));
        // The button hangs on the picker's own navigation item, so a strong pointer in its handler
        // would keep the picker alive through itself.
        std::weak_ptr<ServerFolderPickerViewController> weak = sharedAs<ServerFolderPickerViewController>();
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle(
            LocalizedUtils::localizedStringForKeyComment("save", "Save"), UIBarButtonItemStyle::Bordered,
            [weak](UIBarButtonItem &) {
                if (auto self = weak.lock())
                    self->save();
            }));
    }
    tableView()->setRowHeight(kRowHeight);
    // Uses the navigation controller's width when there is one. The empty footer adds 50 points of
    // scrolling room below the last row.
    double width = navigationController() ? navigationController()->view()->frame().size.width
                                          : view()->frame().size.width;
    tableView()->setTableFooterView(std::make_shared<UIView>(CGRectMake(0, 0, width, 50)));
}

// The iPhone gets its buttons from a toolbar set up at each appearance, the iPad from the Save
// item made in viewDidLoad.
void ServerFolderPickerViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    if (CommonUtils::isIPhone())
        setupToolbar();
}

// The toolbar is removed by way of the navigation controller, which pushed pickers share, so a
// picker takes it away on leaving and the next one to appear installs its own.
void ServerFolderPickerViewController::viewWillDisappear(bool animated)
{
    UITableViewController::viewWillDisappear(animated);
    removeToolbar();
}

void ServerFolderPickerViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation)
{
    if (CommonUtils::isIPhone()) {
        setupToolbar();
        tableView()->reloadData();
    }
}

void ServerFolderPickerViewController::removeToolbar()
{
    removePickerToolbar(navigationController());
}

void ServerFolderPickerViewController::setupToolbar()
{
    installPickerToolbarFor(sharedAs<ServerFolderPickerViewController>());
}

// Builds a new cell on each call instead of reusing one, so the container view added below cannot
// pile up on a recycled cell.
UITableViewCellPtr ServerFolderPickerViewController::tableViewCellForRowAtIndexPath(UITableView &,
                                                                                    const NSIndexPath &indexPath)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    // Guards the index before subfolders_ is read; a row outside the list gets a blank cell.
    if (indexPath.row < 0 || size_t(indexPath.row) >= subfolders_.size())
        return cell;
    const auto &folder = subfolders_[size_t(indexPath.row)];
    auto container = std::make_shared<UIView>(CGRectMake(40, 0, 260, 40));
    auto icon = std::make_shared<UIImageView>(CGRectMake(0, 10, 32, 32));
    icon->setImage(UIImage::imageNamed("folder.png"));
    container->addSubview(icon);
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(UIFont::boldSystemFontOfSize(15));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(folder->name);
    // Measuring against a huge area yields the text's natural size. The width is then capped: a
    // name 340 points wide gets 200, so the label ends at 242 inside the 260-point container.
    CGSize size = label->sizeThatFits(CGSizeMake(1e6, 1e6));
    label->setFrame(CGRectMake(42, 15, std::min(size.width, 200.0), size.height));
    container->addSubview(label);
    cell->contentView()->addSubview(container);
    return cell;
}

void ServerFolderPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView,
                                                                       const NSIndexPath &indexPath)
{
    if (indexPath.row < 0 || size_t(indexPath.row) >= subfolders_.size())
        return;
    // The new picker starts its listing inside create, before the delegate is set. That order
    // works because didListFolder does not use the delegate.
    auto next = create(UITableViewStyle::Grouped, serverInfo_, subfolders_[size_t(indexPath.row)], action_);
    next->setDelegate(delegate_);
    // save and dismiss close the iPad popover through this pointer, so each deeper picker needs it
    // too.
    if (CommonUtils::isIPad())
        next->setPopoverCtrl(popoverCtrl_);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(next, true);
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

// The delegate hears of the choice before anything closes. If the delegate is gone, the picker
// still closes.
void ServerFolderPickerViewController::save()
{
    if (auto d = delegate())
        d->didPickServerWithFolderWithAction(serverInfo_, currentFolderPath_, action_);
    if (action_ == 5)
        return;
    if (CommonUtils::isIPad()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(false);
    }
}

void ServerFolderPickerViewController::dismiss()
{
    if (auto d = delegate())
        d->didCancelServerFolderPicker();
    // With action 5 even an iPad picker is closed as a modal presentation, not through a popover.
    if (CommonUtils::isIPad() && action_ != 5) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else {
        dismissViewControllerAnimatedCompletion(true);
    }
}

void ServerFolderPickerViewController::askForUserPasswordWithMessage(const std::string &message)
{
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        LocalizedUtils::localizedStringForKeyComment("serverfolder.login.title", "Login"), message);
    // The style comes first because it gives the alert the two fields filled below: 0 for the
    // login, 1 for the password.
    alert->setAlertViewStyle(UIAlertViewStyle::LoginAndPasswordInput);
    auto prefs = AppPreference::sharedAppPreference();
    if (serverInfo_ && prefs->boolForKey(kPrefRememberUsername))
        alert->textFieldAtIndex(0)->setText(serverInfo_->valueForKey(SMB_USER_NAME_KEY).value_or(""));
    if (serverInfo_ && prefs->boolForKey(kPrefRememberPassword))
        alert->textFieldAtIndex(1)->setText(serverInfo_->valueForKey(SMB_PASSWORD_KEY).value_or(""));
    alert->setCancelButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel"), {});
    std::weak_ptr<ServerFolderPickerViewController> weak = sharedAs<ServerFolderPickerViewController>();
    // The alert owns this handler, so the handler refers back to it weakly to avoid a cycle.
    std::weak_ptr<VantrelAlertView> weakAlert = alert;
    alert->addButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("ok", "OK"), [weak, weakAlert] {
        auto self = weak.lock();
        auto shown = weakAlert.lock();
        if (!self || !shown)
            return;
        // The typed values go under the temporary keys, apart from the stored login that filled
        // the fields. If the new listing fails too, didListFolder erases them and may prompt
        // again.
        self->serverInfo_->setValueForKey(shown->textFieldAtIndex(0)->text(), SMB_TEMP_LOGIN_NAME_KEY);
        self->serverInfo_->setValueForKey(shown->textFieldAtIndex(1)->text(), SMB_TEMP_LOGIN_PASSWD_KEY);
        self->subfoldersInFolder(self->currentFolderPath_);
        self->tableView()->reloadData();
    });
    alert->show();
}

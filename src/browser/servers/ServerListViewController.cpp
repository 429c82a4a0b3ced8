/*
 * Drives the starting table of local places and saved servers, and builds and pushes the screen
 * that each row or button leads to. The server rows come from a vector of shared records, filled
 * from the store at construction and again whenever the settings form announces a change. Row
 * numbers are turned into records through a bounds-checked lookup, so a stale row leads to
 * nothing. Each pushed screen is given the viewer pane or split view it needs from the ones held
 * here, and these may be empty. Callbacks hold the list weakly, so that neither buttons nor the
 * notification centre keep it alive.
 */
#include "browser/servers/ServerListViewController.h"

#include "app/AboutViewController.h"
#include "app/HelpViewController.h"
#include "app/SettingsViewController.h"
#include "app/WeakAction.h"
#include "browser/ServerFolderListViewController.h"
#include "browser/local/LocalFolderListViewController.h"
#include "browser/servers/FavoritesViewController.h"
#include "browser/servers/RecentViewController.h"
#include "browser/servers/ServerSettingsViewController.h"
#include "photos/PhotoLibraryViewController.h"
#include "remote/LogViewController.h"
#include "remote/WrapperPorxy.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/ServerInfoService.h"
#include "util/ui/MyImage.h"

#include "platform/uikit/UITouch.h"

namespace {

// A server row's image by the record's transfer protocol.
const char *protocolImageName(const ServerInfo &server)
{
    // Any value other than the two named ones falls back to the plain FTP image.
    switch (server.ftpProtocol()) {
    case FtpProtocolFTPS: return "ftps.png";
    case FtpProtocolSFTP: return "sftp.png";
    default: return "ftp.png";
    }
}

} // namespace

// Loads the records but does not register for notifications, because a weak pointer to the list
// cannot be had until a shared pointer owns it. Code that needs the list to refresh itself must go
// through initWithStyle.
ServerListViewController::ServerListViewController(UITableViewStyle style) : UITableViewController(style)
{
    if (CommonUtils::isIPad()) {
        if (CommonUtils::isIOS7orLater())
            setPreferredContentSize(CGSizeMake(320, 600));
        else
            setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
    reloadServers();
}

std::shared_ptr<ServerListViewController> ServerListViewController::initWithStyle(UITableViewStyle style)
{
    auto list = std::make_shared<ServerListViewController>(style);
    std::weak_ptr<ServerListViewController> weak = list;
    // The block captures a weak pointer: a strong one, stored in the centre, would keep the list
    // alive and its destructor, which removes the observer, would never run.
    list->signedInObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(list), kSignedInNotification, [weak](const platform::Notification &) {
            if (auto self = weak.lock())
                self->refreshServerList();
        });
    return list;
}

ServerListViewController::~ServerListViewController()
{
    // The token stays empty for a list made directly through the constructor, and then there is
    // nothing to remove.
    if (signedInObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(signedInObserver_);
}

void ServerListViewController::viewDidLoad()
{
    UITableViewController::viewDidLoad();
    setEditButton(false);
    auto add = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add,
                                               weakItemAction(sharedAs<ServerListViewController>(),
                                                              &ServerListViewController::addNewServer));
    add->setAccessibilityLabel(localized("serverlist.add.new.server", "Add New Server"));
    navigationItem().setRightBarButtonItem(add);
    loadToolbar();
}

// Puts a new left button in place: Done while editing, Edit otherwise. Both call
// deleteServerSettings, so the button shows the state and the action only toggles it.
void ServerListViewController::setEditButton(bool editing)
{
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withSystemItem(
        editing ? UIBarButtonSystemItem::Done : UIBarButtonSystemItem::Edit,
        weakItemAction(sharedAs<ServerListViewController>(), &ServerListViewController::deleteServerSettings)));
}

void ServerListViewController::loadToolbar()
{
    auto self = sharedAs<ServerListViewController>();
    // Makes an image button whose action is a member function of this list, bound weakly because
    // the list itself holds the toolbar items.
    auto button = [&](const char *image, void (ServerListViewController::*action)()) {
        return UIBarButtonItem::withImage(MyImage::imageNamed(image), UIBarButtonItemStyle::Plain,
                                          weakItemAction(self, action));
    };
    if (auto nav = navigationController())
        nav->setToolbarHiddenAnimated(false, false);
    // The flexible spaces between the five buttons share the free width, which spreads them evenly
    // over the bar.
    setToolbarItemsAnimated({button("favorites_bar.png", &ServerListViewController::showFavorites),
                             UIBarButtonItem::flexibleSpace(),
                             button("log_bar.png", &ServerListViewController::showLog),
                             UIBarButtonItem::flexibleSpace(),
                             button("settings_bar.png", &ServerListViewController::showSettings),
                             UIBarButtonItem::flexibleSpace(),
                             button("help_bar.png", &ServerListViewController::showHelp),
                             UIBarButtonItem::flexibleSpace(),
                             button("about_bar.png", &ServerListViewController::showAbout)},
                            true);
}

// Runs each time the list comes back into view, for example after a remote browser is popped, and
// not just at the first showing. The bars belong to the shared navigation controller, so their
// state is set again here in case another screen changed it.
void ServerListViewController::viewWillAppear(bool animated)
{
    UITableViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) {
        nav->setToolbarHiddenAnimated(false, animated);
        nav->navigationBar()->setTranslucent(false);
        nav->toolbar()->setTranslucent(false);
    }
    setTitle(localized("app.name", "Corblin"));
    // What the FTP client learnt of a server counts as not learnt yet, so
    // the next operation asks again.
    for (auto &server : ftpServers_) {
        // An empty optional means not known, which differs from a stored false, meaning the server
        // was asked and lacks the feature.
        server->setSupportMLSD(std::nullopt);
        server->setSupportUTF8(std::nullopt);
        server->setRootFolderPath("");
        server->forgetFolderAnswers();
    }
}

// Replaces the whole vector but leaves the table alone, which lets the constructor call it before
// there is a view. Once the table is on screen, refreshServerList is the one to call, or the rows
// shown and the records would disagree.
void ServerListViewController::reloadServers()
{
    ftpServers_ = ServerInfoService::sharedServerInfoService()->allServerInfos();
}

void ServerListViewController::refreshServerList()
{
    reloadServers();
    // Without a loaded view there is nothing to redraw; the table will ask for its rows from the
    // new vector when it is first shown.
    if (isViewLoaded())
        tableView()->reloadData();
}

ServerInfoPtr ServerListViewController::serverAtRow(int row) const
{
    // Gives null for a negative row or one past the end: with three servers, rows 0 to 2 are valid
    // and row 3 is not.
    return row >= 0 && size_t(row) < ftpServers_.size() ? ftpServers_[size_t(row)] : nullptr;
}

// The new record gets its own identifier and FTP as its protocol type, and goes to the form
// without joining ftpServers_. It shows up as a row only when the list is reloaded from the store,
// so leaving the form without saving adds no row.
void ServerListViewController::addNewServer()
{
    auto server = ServerInfo::init();
    server->setProtocolType(ServerProtocolFTP);
    server->setServerID(CommonUtils::generateUUID());
    auto form = ServerSettingsViewController::initWithStyle(UITableViewStyle::Grouped);
    form->setServerInfo(server);
    form->setIsInEditingStatus(false);
    form->setSplitViewController(splitViewController_.lock());
    form->setDetailViewController(detailViewController_);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(form, true);
}

void ServerListViewController::deleteServerSettings()
{
    // Takes the opposite of the table's present state, then gives the same value to the table and
    // the button so the two cannot drift apart.
    bool editing = !tableView()->isEditing();
    setEditingAnimated(editing, true);
    setEditButton(editing);
}

// Builds the accessory button for one server row. It stores no row number, since rows shift after
// a deletion and cells are reused; the row is worked out from the touch at the time of the tap.
// The weak capture avoids a cycle, as the list owns the table, the table its cells and a cell this
// button.
std::shared_ptr<UIButton> ServerListViewController::serverEditingButton()
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, 50, 45));
    button->setImageForState(MyImage::imageNamed("rename.png"), UIControlStateNormal);
    std::weak_ptr<ServerListViewController> weak = sharedAs<ServerListViewController>();
    button->addTargetWithEvent(
        [weak](UIControl &sender, const UIEvent &event) {
            if (auto self = weak.lock())
                self->editServerSettingsEvent(sender, event);
        },
        UIControlEventTouchUpInside);
    return button;
}

void ServerListViewController::editServerSettingsEvent(UIControl &, const UIEvent &event)
{
    if (event.allTouches.empty())
        return;
    auto table = tableView();
    // The point is taken in the table's own coordinates, which is what indexPathForRowAtPoint
    // expects, so scrolling does not shift the result. A touch that lies on no row is ignored.
    CGPoint point = event.allTouches.front()->locationInView(table.get());
    if (auto indexPath = table->indexPathForRowAtPoint(point))
        tableViewAccessoryButtonTappedForRowWithIndexPath(*table, *indexPath);
}

// Opens a remote browser for the server at the given folder. On the iPad the browser also gets the
// split view and the pane's view controller, unlike the local browser, which takes the pane
// itself.
void ServerListViewController::pushRootFolderWithMetadataWithServerInfo(const KQMetadataPtr &entry,
                                                                        const ServerInfoPtr &server)
{
    auto browser = std::make_shared<ServerFolderListViewController>(UITableViewStyle::Plain, server);
    browser->setCurrentFolderMeta(entry);
    auto nav = navigationController();
    if (nav)
        nav->pushViewControllerAnimated(browser, true);
    if (CommonUtils::isIPad()) {
        browser->setDetailViewController(detailViewController_ ? detailViewController_->viewController() : nullptr);
        browser->setSplitViewController(splitViewController_);
    }
}

// --- Toolbar

void ServerListViewController::showFavorites()
{
    auto favorites = std::make_shared<FavoritesViewController>(UITableViewStyle::Plain);
    favorites->setDetailViewController(detailViewController_);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(favorites, true);
}

void ServerListViewController::showRecent()
{
    // A new controller each time, because it reads the history only in its constructor.
    auto recent = std::make_shared<RecentViewController>(UITableViewStyle::Plain);
    recent->setDetailViewController(detailViewController_);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(recent, true);
}

void ServerListViewController::showSettings()
{
    auto settings = std::make_shared<SettingsViewController>(UITableViewStyle::Grouped);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(settings, true);
}

void ServerListViewController::showAbout()
{
    auto about = std::make_shared<AboutViewController>(UITableViewStyle::Grouped);
    about->setSplitViewController(splitViewController_.lock());
    about->setDetailViewController(detailViewController_ ? detailViewController_->viewController() : nullptr);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(about, true);
}

void ServerListViewController::showHelp() { presentModally(std::make_shared<HelpViewController>()); }

void ServerListViewController::showLog() { presentModally(std::make_shared<LogViewController>()); }

// Wraps the screen in its own navigation controller, so it has a bar apart from the list's. On the
// iPad it is presented from the split view, and without one nothing is shown, as the iPhone branch
// is not a fallback.
void ServerListViewController::presentModally(const UIViewControllerPtr &screen)
{
    auto nav = UINavigationController::create(screen);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    if (CommonUtils::isIPad()) {
        auto orientation = CommonUtils::currentOrientation();
        bool portrait = orientation == UIInterfaceOrientation::Portrait ||
                        orientation == UIInterfaceOrientation::PortraitUpsideDown;
        // In portrait the master pane may itself be showing in a popover, which is closed first so
        // that it does not stay open over the presented screen.
        if (portrait && detailViewController_)
            if (auto popover = detailViewController_->masterPopoverController())
                popover->dismissPopoverAnimated(true);
        if (auto split = splitViewController_.lock())
            split->presentViewControllerAnimatedCompletion(nav, true);
    } else if (auto own = navigationController()) {
        own->presentViewControllerAnimatedCompletion(nav, true);
    }
}

// --- Table

int ServerListViewController::tableViewNumberOfRowsInSection(UITableView &, int section)
{
    if (section == kSectionLocal)
        return 2;
    return section == kSectionServers ? int(ftpServers_.size()) : 0;
}

std::string ServerListViewController::tableViewTitleForHeaderInSection(UITableView &, int section)
{
    if (section == kSectionLocal)
        return localized("local.title", "Local");
    // With no servers saved the title is empty, so no heading stands over an empty section.
    if (section == kSectionServers && !ftpServers_.empty())
        return localized("serverlist.ftp.servers", "FTP Servers");
    return {};
}

// Both sections share the one reuse identifier, so a cell that held a server may come back for a
// Local row and the reverse. Whatever one kind sets and the other does not must be reset here.
UITableViewCellPtr ServerListViewController::tableViewCellForRowAtIndexPath(UITableView &tableView,
                                                                           const NSIndexPath &indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    } else {
        // An accessory view takes precedence over the accessory type, so an edit button left on a
        // reused cell would hide the disclosure arrow of a Local row. Clearing the type as well
        // keeps the arrow off server rows.
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
        cell->setAccessoryView(nullptr);
    }
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    if (indexPath.section == kSectionLocal) {
        if (indexPath.row == kRowLocal) {
            cell->textLabel()->setText(localized("local.title", "Local"));
            cell->imageView()->setImage(UIImage::imageNamed(CommonUtils::isIPad() ? "local_ipad.png" : "local_iphone.png"));
        } else {
            cell->textLabel()->setText(localized("photo.library.title", "Photo Library"));
            cell->imageView()->setImage(UIImage::imageNamed("photolibrary.png"));
        }
        cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    } else if (auto server = serverAtRow(indexPath.row)) {
        cell->textLabel()->setText(server->displayName());
        cell->setAccessoryView(serverEditingButton());
        cell->imageView()->setImage(UIImage::imageNamed(protocolImageName(*server)));
    }
    return cell;
}

UITableViewCellEditingStyle ServerListViewController::tableViewEditingStyleForRowAtIndexPath(UITableView &,
                                                                                           const NSIndexPath &indexPath)
{
    // The Local rows can never be deleted.
    if (indexPath.section == kSectionServers && serverAtRow(indexPath.row))
        return UITableViewCellEditingStyle::Delete;
    // With this style a row offers no delete control in edit mode and no swipe to delete.
    return UITableViewCellEditingStyle::None;
}

// Deletes one server: first its stored record, then its session and cache through a proxy made for
// it, and last its row. The local shared pointer keeps the record usable for the proxy after the
// store has dropped it.
void ServerListViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView &tableView,
                                                                            UITableViewCellEditingStyle style,
                                                                            const NSIndexPath &indexPath)
{
    if (style != UITableViewCellEditingStyle::Delete || indexPath.section != kSectionServers)
        return;
    auto server = serverAtRow(indexPath.row);
    if (!server)
        return;
    ServerInfoService::sharedServerInfoService()->deleteServerInfo(server);
    auto proxy = WrapperPorxy::initWithServerInfo(server);
    proxy->signOut();
    proxy->purgeCache();
    // The row is known to be in range, because serverAtRow found a record there. The vector must
    // shrink before the table reloads, as the table takes its row count from it.
    ftpServers_.erase(ftpServers_.begin() + indexPath.row);
    // A full reload also asks for the header again, so the title goes away with the last server.
    tableView.reloadData();
}

// Sends a tap to the local browser, the photo library or a server's root folder. A server row
// without a record opens nothing and is just deselected.
void ServerListViewController::tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath)
{
    if (indexPath.section == kSectionLocal && indexPath.row == kRowLocal) {
        openLocal();
    } else if (indexPath.section == kSectionLocal && indexPath.row == kRowPhotoLibrary) {
        openPhotoLibrary();
    } else if (auto server = indexPath.section == kSectionServers ? serverAtRow(indexPath.row) : nullptr) {
        // A login typed at an earlier prompt is forgotten, and what the
        // client learnt is asked again; supportMFMT stays.
        server->removeObjectForKey(SMB_TEMP_LOGIN_NAME_KEY);
        server->removeObjectForKey(SMB_TEMP_LOGIN_PASSWD_KEY);
        server->setSupportUTF8(std::nullopt);
        server->setSupportMLSD(std::nullopt);
        server->forgetFolderAnswers();
        // The resets above come before this, so the new browser starts with a record whose earlier
        // answers are already gone.
        pushRootFolderWithMetadataWithServerInfo(WrapperPorxy::rootFolderForServerInfo(server), server);
    }
    tableView.deselectRowAtIndexPathAnimated(indexPath, true);
}

void ServerListViewController::openLocal()
{
    auto browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
    browser->setCurrentFolderPath(CommonUtils::getDocFolderPath());
    if (CommonUtils::isIPad()) {
        // The pane and the split view are passed on the iPad alone.
        browser->setDetailViewController(detailViewController_);
        browser->setSplitViewController(splitViewController_.lock());
    }
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(browser, true);
}

void ServerListViewController::openPhotoLibrary()
{
    // The handle lives here so that the photo screens' assets stay valid
    // while they are shown.
    assetsLibrary_ = std::make_shared<platform::ALAssetsLibrary>();
    auto library = std::make_shared<PhotoLibraryViewController>(UITableViewStyle::Plain);
    library->setDetailViewController(detailViewController_);
    // The handle is passed before loadGroups is called, so it is in place when loading starts.
    library->setAssetsLibrary(assetsLibrary_);
    library->loadGroups();
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(library, true);
}

// The common end of both ways to edit a server: the table's own accessory tap and the row button,
// by way of editServerSettingsEvent. Local rows have nothing to edit and are turned away.
void ServerListViewController::tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView &,
                                                                                const NSIndexPath &indexPath)
{
    if (indexPath.section != kSectionServers)
        return;
    auto server = serverAtRow(indexPath.row);
    if (!server)
        return;
    auto form = ServerSettingsViewController::initWithStyle(UITableViewStyle::Grouped);
    form->setServerInfo(server);
    // True marks an existing record, where addNewServer passes false for a fresh one.
    form->setIsInEditingStatus(true);
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(form, true);
}

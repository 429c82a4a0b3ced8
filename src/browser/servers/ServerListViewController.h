// ServerListViewController: the first screen of the master pane, a grouped
// table with a "Local" section (the documents folder, the photo library)
// and an "FTP Servers" section with one row per saved server, newest first.
// It opens the local browser, a remote browser at a tapped server's root,
// the server settings form (Add, a row's edit button or accessory), and
// from its toolbar the favourites, the FTP session log, Settings, Help and
// About. A swipe or the edit mode deletes a server: its database rows, its
// keychain password and its cache folder.
//
// The list keeps itself current by observing "SignedInNotification", which
// the settings form posts after a save or a removal. The records shown are
// the very objects the form edits, so a change typed into the form shows in
// the list's record at once, saved or not, until the next reload.
//
// Ownership: made once by the root layout and kept for the run. The viewer
// pane is held strongly (it lives for the run); the split view weakly (it
// holds this list through the master navigation controller). On the iPhone
// both stay empty.
//
// Main thread only.
#pragma once

#include "browser/ViewerPane.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/uikit/UIKit.h"
#include "util/ServerInfo.h"

#include <memory>
#include <vector>

// Posted (no object, main thread) by the settings form after it saves or
// removes a record.
inline constexpr const char *kSignedInNotification = "SignedInNotification";

class ServerListViewController : public UITableViewController {
public:
    enum Section { kSectionLocal = 0, kSectionServers = 1 };
    enum LocalRow { kRowLocal = 0, kRowPhotoLibrary = 1 };

    explicit ServerListViewController(UITableViewStyle style = UITableViewStyle::Grouped);
    // Makes the list and registers it for "SignedInNotification" (the
    // observer goes with the list).
    static std::shared_ptr<ServerListViewController> initWithStyle(UITableViewStyle style);
    ~ServerListViewController() override;

    // --- Set by the root layout on the iPad.
    void setSplitViewController(const std::shared_ptr<UISplitViewController> &split) { splitViewController_ = split; }
    std::shared_ptr<UISplitViewController> splitContainer() const { return splitViewController_.lock(); }
    void setDetailViewController(ViewerPanePtr pane) { detailViewController_ = std::move(pane); }
    const ViewerPanePtr &detailViewController() const { return detailViewController_; }

    // The records of section 1, in the store's order (newest first).
    const std::vector<ServerInfoPtr> &ftpServers() const { return ftpServers_; }
    // The photo-library handle made at the last tap on "Photo Library".
    const std::shared_ptr<platform::ALAssetsLibrary> &assetsLibrary() const { return assetsLibrary_; }

    void reloadServers();
    // The "SignedInNotification" handler: reloadServers, then the table.
    void refreshServerList();
    void addNewServer();
    // The left bar button: toggles the table's editing mode.
    void deleteServerSettings();
    // A row's edit button (rename.png), which finds its row by the touch.
    std::shared_ptr<UIButton> serverEditingButton();
    void editServerSettingsEvent(UIControl &sender, const UIEvent &event);
    void pushRootFolderWithMetadataWithServerInfo(const KQMetadataPtr &entry, const ServerInfoPtr &server);
    void loadToolbar();

    // --- Toolbar.
    void showFavorites();
    // No button sends it: the history list is never shown.
    void showRecent();
    void showSettings();
    void showAbout();
    void showHelp();
    void showLog();

    // --- The screen.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    // Every orientation: the mask of all four.
    unsigned supportedInterfaceOrientations() const { return 30; }
    int numberOfSectionsInTableView(UITableView &) override { return 2; }
    int tableViewNumberOfRowsInSection(UITableView &tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView &tableView, int section) override;
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView &tableView,
                                                                       const NSIndexPath &indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView &tableView, UITableViewCellEditingStyle style,
                                                      const NSIndexPath &indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    ServerInfoPtr serverAtRow(int row) const;
    void openLocal();
    void openPhotoLibrary();
    // Help and the log: in a navigation controller of their own, presented
    // from the split view (iPad) or the list's navigation controller.
    void presentModally(const UIViewControllerPtr &screen);
    void setEditButton(bool editing);

    std::weak_ptr<UISplitViewController> splitViewController_;
    ViewerPanePtr detailViewController_;
    std::vector<ServerInfoPtr> ftpServers_;
    std::shared_ptr<platform::ALAssetsLibrary> assetsLibrary_;
    platform::ObserverToken signedInObserver_{};
};

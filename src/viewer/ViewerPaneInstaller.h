// ViewerPaneInstaller: joins the viewer pane to the file browsers. After
// install() the local browsers get their panes from ViewerPanes (a new
// DetailViewController per opened file on the iPhone; the iPad's lasting
// pane is made by ViewerPanes::make with no entry) and the remote browsers
// open files through the remote file viewer, which loads them into the
// iPad's lasting pane or pushes a new pane on the browser's navigation
// controller on the iPhone. The browsers' now-playing item is joined to the
// shared audio player and the Now Playing screen at the same time.
//
// The installer holds the iPad's pane weakly: whoever shows it (the root
// layout) owns it. Main thread only.
#pragma once

#include "browser/ServerFolderListViewController.h"
#include "viewer/DetailViewController.h"

#include <memory>

class ViewerPaneInstaller : public RemoteFileViewer {
public:
    // Installs the pane maker and the remote file viewer (once per call;
    // a later call replaces the earlier installation).
    static void install();
    // Removes what install added (tests).
    static void uninstall();

    // The iPad's lasting pane, while it exists.
    std::shared_ptr<DetailViewController> lastingPane() const { return lastingPane_.lock(); }

    // iPad: the lasting pane takes the folder, the server and the entry
    // (reloadServerFileWithMetadata) or downloads it for "Open In"; iPhone:
    // a new pane takes the folder and the server, is pushed, then loads or
    // downloads the entry.
    void openRemoteFile(const RemoteFileOpening &opening) override;
    void cleanContentView() override;
    // A remote item was renamed or moved (the remote browser's Rename or a
    // queued Move): the iPad's lasting pane follows it when it shows it.
    // (The iPhone's pane covers the browser while it shows a file.)
    void remoteItemMovedFromTo(const std::string &serverID, const std::string &from, const std::string &to);

private:
    std::weak_ptr<DetailViewController> lastingPane_;
};

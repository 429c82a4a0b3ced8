/*
 * Plugs the viewer into the browsers. install registers a pane maker, an observer for moved remote
 * items, a remote-file viewer, the now-playing hooks and a failure reporter; uninstall replaces
 * the hooks with empty ones. The pane made without an entry is remembered weakly in lastingPane_,
 * and on the iPad later remote openings and moves are sent to it. On the iPhone each remote
 * opening pushes a pane of its own.
 */
#include "viewer/ViewerPaneInstaller.h"

#include "browser/NowPlayingItem.h"
#include "browser/ViewerPane.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "transfer/TransferNotifications.h"
#include "viewer/NowPlayingViewController.h"
#include "platform/uikit/OutwardActions.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"

void ViewerPaneInstaller::install()
{
    auto installer = std::make_shared<ViewerPaneInstaller>();
    // The handlers below hold the installer weakly and test it at each call, so they do not extend
    // its life.
    std::weak_ptr<ViewerPaneInstaller> weak = installer;
    ViewerPanes::install([weak](const KQMetadataPtr &entry) -> ViewerPanePtr {
        // A pane made for an entry is not remembered, so remote files do not open in it.
        if (entry)
            return DetailViewController::initWithMetadata(entry);
        // No entry: the iPad's lasting pane, which remote files open in too.
        auto pane = DetailViewController::make();
        // The pane is returned even if the installer has gone; it is then just not remembered.
        if (auto self = weak.lock())
            self->lastingPane_ = pane;
        return pane;
    });
    // Rename and Move post on the main thread; the observer goes with the
    // installer.
    platform::NotificationCenter::defaultCenter().addObserver(
        installer, kRemoteItemMovedNotification, [weak](const platform::Notification &n) {
            auto self = weak.lock();
            auto move = remoteItemMoveOfNotification(n);
            // A notification from which no move can be read is ignored.
            if (self && move)
                self->remoteItemMovedFromTo(move->serverID, move->from, move->to);
        });
    ServerFolderListViewController::setRemoteFileViewer(installer);
    NowPlayingViewController::installInBrowsers();
    // An Open In, Share or Print that could not be handed over says so, in
    // the words a failed mail uses.
    setHandoverFailureReporter([](const platform::Error &error) {
        CommonUtils::showMessageBoxWithTitleMessage(
            localized("error"), nsstring::replacingFirstPlaceholder(localized("localfolder.outbox.failed"),
                                                                    error.localizedDescription));
    });
}

void ViewerPaneInstaller::uninstall()
{
    // Must match install: a hook added there needs its empty counterpart here.
    ViewerPanes::install(nullptr);
    ServerFolderListViewController::setRemoteFileViewer(nullptr);
    setHandoverFailureReporter(nullptr);
    NowPlayingItem::install({}, {});
}

void ViewerPaneInstaller::openRemoteFile(const RemoteFileOpening &opening)
{
    // Shared as a large model: the pane that lets go of a large folder last
    // gives its memory back.
    auto contents = platform::shareLargeModel(opening.folderContents);
    const bool openIn = opening.mode == RemoteFileOpening::Mode::OpenIn;
    if (CommonUtils::isIPad()) {
        auto pane = lastingPane_.lock();
        // With no lasting pane made yet, or once it is gone, the request is dropped.
        if (!pane)
            return;
        // Folder and server are set before the entry is opened, so the pane has both when it
        // starts. The iPhone branch keeps the same order.
        pane->setFolderContents(contents);
        pane->setServerInfo(opening.serverInfo);
        if (openIn)
            pane->openInServerFileWithMetadata(opening.entry);
        else
            pane->reloadServerFileWithMetadata(opening.entry);
        return;
    }
    // The iPhone pane lives on the caller's navigation stack; without one there is nowhere to show
    // it.
    if (!opening.navigationController)
        return;
    auto pane = DetailViewController::make();
    pane->setFolderContents(contents);
    pane->setServerInfo(opening.serverInfo);
    // From here the stack keeps the pane alive after the local pointer ends. Being new, it loads
    // the file, where the iPad's reused pane reloads.
    opening.navigationController->pushViewControllerAnimated(pane, true);
    if (openIn)
        pane->openInServerFileWithMetadata(opening.entry);
    else
        pane->loadServerFileWithMetadata(opening.entry);
}

void ViewerPaneInstaller::cleanContentView()
{
    if (auto pane = lastingPane_.lock())
        pane->cleanContentView();
}

void ViewerPaneInstaller::remoteItemMovedFromTo(const std::string &serverID, const std::string &from,
                                                const std::string &to)
{
    // Only the lasting pane is told of moves; panes pushed on the iPhone are not tracked here.
    if (!CommonUtils::isIPad())
        return;
    if (auto pane = lastingPane_.lock())
        pane->remoteItemMovedFromTo(serverID, from, to);
}

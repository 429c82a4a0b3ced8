#include "viewer/ViewerPaneInstaller.h"

#include "browser/NowPlayingItem.h"
#include "browser/ViewerPane.h"
#include "viewer/NowPlayingViewController.h"
#include "util/CommonUtils.h"

void ViewerPaneInstaller::install()
{
    auto installer = std::make_shared<ViewerPaneInstaller>();
    std::weak_ptr<ViewerPaneInstaller> weak = installer;
    ViewerPanes::install([weak](const KQMetadataPtr &entry) -> ViewerPanePtr {
        if (entry)
            return DetailViewController::initWithMetadata(entry);
        // No entry: the iPad's lasting pane, which remote files open in too.
        auto pane = DetailViewController::make();
        if (auto self = weak.lock())
            self->lastingPane_ = pane;
        return pane;
    });
    ServerFolderListViewController::setRemoteFileViewer(installer);
    NowPlayingViewController::installInBrowsers();
}

void ViewerPaneInstaller::uninstall()
{
    ViewerPanes::install(nullptr);
    ServerFolderListViewController::setRemoteFileViewer(nullptr);
    NowPlayingItem::install({}, {});
}

void ViewerPaneInstaller::openRemoteFile(const RemoteFileOpening &opening)
{
    auto contents = std::make_shared<KQMetadataList>(opening.folderContents);
    const bool openIn = opening.mode == RemoteFileOpening::Mode::OpenIn;
    if (CommonUtils::isIPad()) {
        auto pane = lastingPane_.lock();
        if (!pane)
            return;
        pane->setFolderContents(contents);
        pane->setServerInfo(opening.serverInfo);
        if (openIn)
            pane->openInServerFileWithMetadata(opening.entry);
        else
            pane->reloadServerFileWithMetadata(opening.entry);
        return;
    }
    if (!opening.navigationController)
        return;
    auto pane = DetailViewController::make();
    pane->setFolderContents(contents);
    pane->setServerInfo(opening.serverInfo);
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

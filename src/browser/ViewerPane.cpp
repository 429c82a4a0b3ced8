/*
 * Keeps one installed pane maker and opens files with it: on the iPad the pane passed in is
 * refilled, otherwise make supplies a new one that gets its siblings, is pushed and then loads.
 */
#include "browser/ViewerPane.h"

#include "util/CommonUtils.h"

namespace {

ViewerPanes::Maker &installedMaker()
{
    // Built on first use, so install works even during another file's static initialisation.
    static ViewerPanes::Maker maker;
    return maker;
}

} // namespace

void ViewerPanes::install(Maker maker) { installedMaker() = std::move(maker); }

ViewerPanePtr ViewerPanes::make(const KQMetadataPtr &entry)
{
    const Maker &maker = installedMaker();
    return maker ? maker(entry) : nullptr;
}

void ViewerPanes::open(const KQMetadataPtr &entry, std::shared_ptr<KQMetadataList> siblings, const ViewerPanePtr &ipadPane,
                       const std::shared_ptr<UINavigationController> &nav)
{
    if (CommonUtils::isIPad()) {
        if (!ipadPane)
            return;
        ipadPane->setFolderContents(std::move(siblings));
        ipadPane->setServerInfo(nullptr);
        ipadPane->reloadFileWithMetadata(entry);
        return;
    }
    auto pane = make(entry);
    if (!pane || !nav)
        return;
    pane->setFolderContents(std::move(siblings));
    nav->pushViewControllerAnimated(pane->viewController(), true);
    pane->loadFile();
}

// ViewerPane: what the file browsers use of the viewer pane, the screen that
// shows an opened file. The viewers install the real pane here; until they
// do, no pane exists, a file the user opens is handed to nobody and the
// iPad's right side stays empty.
//
// On the iPad one pane lives for the whole run as the right side of the
// split view and is reused for every file; on the iPhone the browser makes
// a new pane per opened file (ViewerPanes::make) and pushes it.
//
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"
#include "util/KQMetadata.h"
#include "util/ServerInfo.h"

#include <functional>
#include <memory>

class ViewerPane {
public:
    virtual ~ViewerPane() = default;

    // The screen of the pane (pushed on the iPhone, the split view's right
    // side on the iPad).
    virtual UIViewControllerPtr viewController() = 0;
    // The entry shown now: the very record handed in, or none.
    virtual KQMetadataPtr metadata() const = 0;
    // The entries beside the shown one: the very list handed in, not a copy.
    virtual void setFolderContents(std::shared_ptr<KQMetadataList> contents) = 0;
    // The server the entry lives on; none for a local file.
    virtual void setServerInfo(ServerInfoPtr serverInfo) = 0;
    // Shows the entry given at creation (iPhone).
    virtual void loadFile() = 0;
    // Clears the pane and shows the entry (iPad, where the pane is reused).
    virtual void reloadFileWithMetadata(const KQMetadataPtr &entry) = 0;
    // Stops and removes whatever is shown (before the shown file is deleted).
    virtual void cleanContentView() = 0;
    // A local item was renamed or moved from one path to another: when it is
    // the shown file or a folder holding it, the shown entry takes its new
    // path, so that what the pane writes goes to the file where it now is.
    virtual void localItemMovedFromTo(const std::string &from, const std::string &to) { (void)from, (void)to; }
    // A local item was deleted: when it is the shown file or a folder
    // holding it, the pane is cleared. Entries are told apart by path, since
    // a new listing makes new records of the same files.
    virtual void localItemDeletedAtPath(const std::string &path) { (void)path; }
    // The popover holding the master pane in iPad portrait, or none.
    virtual std::shared_ptr<UIPopoverController> masterPopoverController() const = 0;
};

using ViewerPanePtr = std::shared_ptr<ViewerPane>;

// Where panes come from: the viewers install a maker at start-up.
class ViewerPanes {
public:
    // entry: the file to show (iPhone), or none for the iPad's lasting pane.
    using Maker = std::function<ViewerPanePtr(const KQMetadataPtr &entry)>;
    static void install(Maker maker);
    // A new pane, or none while no viewer is installed.
    static ViewerPanePtr make(const KQMetadataPtr &entry);
    // Opens a local file as the browsers do: on the iPad the lasting pane
    // takes the siblings, no server and the entry; on the iPhone a new pane
    // for the entry takes the siblings, is pushed on nav and loads. Nothing
    // happens without a pane.
    static void open(const KQMetadataPtr &entry, std::shared_ptr<KQMetadataList> siblings, const ViewerPanePtr &ipadPane,
                     const std::shared_ptr<UINavigationController> &nav);
};

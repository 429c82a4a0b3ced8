// CopyToDestination: how the local browser's "Copy to" asks where to copy.
// The destination chooser (local folders, the photo library, the saved
// servers and their folders) installs a maker here; it answers the browser
// through the local folder picker's delegate calls (a folder, the photo
// library, cancel) and through the browser's server-folder calls
// (LocalFolderListViewController::didPickServerWithFolderWithAction and
// didCancelServerFolderPicker). While no chooser is installed, "Copy to"
// offers the local folder picker with the copy action.
//
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <cstdint>
#include <functional>
#include <memory>

class LocalFolderListViewController;

class CopyToDestination {
public:
    struct Chooser {
        UIViewControllerPtr picker; // wrapped in a navigation controller by the browser
        // Tells the chooser the iPad popover that shows it (it closes it).
        std::function<void(const std::weak_ptr<UIPopoverController> &)> setPopoverCtrl;
    };
    using Maker = std::function<Chooser(const std::shared_ptr<LocalFolderListViewController> &browser, int32_t fileAction)>;

    static void install(Maker maker);
    static const Maker &maker();
};

/*
 * Connects the media layer, the slideshow's music player and the local chooser's photo picker
 * through process-wide hooks, which install() sets and uninstall() clears. The picker hook is a
 * factory that receives the chooser, so each picker gets that chooser's delegate and, on the iPad,
 * its popover.
 */
#include "photos/PhotosInstaller.h"

#include "browser/local/LocalPickerViewController.h"
#include "photos/LibrarySlideshowMusic.h"
#include "photos/MyImagePickerController.h"
#include "platform/media/VideoFacts.h"
#include "util/CommonUtils.h"

#include <memory>

void PhotosInstaller::install()
{
    platform::media::installVideoFactsProvider();
    LibrarySlideshowMusic::install();
    LocalPickerViewController::setPhotoPickerMaker([](LocalPickerViewController &chooser) -> UIViewControllerPtr {
        auto picker = std::make_shared<MyImagePickerController>(UITableViewStyle::Plain);
        picker->setDelegate(chooser.filePickerDelegate);
        // The picker keeps the library handle while it shows its assets.
        picker->setAssetsLibrary(std::make_shared<platform::ALAssetsLibrary>());
        if (CommonUtils::isIPad())
            picker->setPopoverCtrl(chooser.popoverCtrl);
        picker->loadGroups();
        return picker;
    });
}

void PhotosInstaller::uninstall()
{
    platform::media::uninstallVideoFactsProvider();
    // With null installed, SlideshowMusic::installed() answers null, which the slideshow and
    // settings code check before using it.
    SlideshowMusic::install(nullptr);
    LocalPickerViewController::setPhotoPickerMaker(nullptr);
}

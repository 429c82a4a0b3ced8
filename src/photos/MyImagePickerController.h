// MyImagePickerController: the photo-library picker of the local pickers'
// "Photo Library" row: the library's albums, as the photo-library browser
// lists them, with a Cancel item that tells the file-picker delegate and
// closes the picker (its popover on the iPad, the modal screen elsewhere).
// Made with initWithStyle (plain), setDelegate, setAssetsLibrary,
// setPopoverCtrl (iPad), loadGroups.
//
// Main thread, as PhotoLibraryViewController.
#pragma once

#include "browser/local/LocalFilePickerViewController.h"
#include "photos/PhotoLibraryViewController.h"

class MyImagePickerController : public PhotoLibraryViewController {
public:
    explicit MyImagePickerController(UITableViewStyle style) : PhotoLibraryViewController(style) {}

    std::shared_ptr<LocalFilePickViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<LocalFilePickViewControllerDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<UIPopoverController> popoverCtrl() const { return popoverCtrl_.lock(); }
    void setPopoverCtrl(std::weak_ptr<UIPopoverController> popover) { popoverCtrl_ = std::move(popover); }

    void viewDidLoad() override;
    // Tells the delegate didCancelFilePicker and closes the picker.
    void cancel();

private:
    std::weak_ptr<LocalFilePickViewControllerDelegate> delegate_;
    std::weak_ptr<UIPopoverController> popoverCtrl_;
};

// LocalPickerViewController: the root of a second chooser of local places:
// "Local" and, below it, the photo library ("Photo Library" for choosing
// files, "Camera Roll" for choosing a destination). No screen of the
// application shows it; it is kept whole for the destinations it offers.
//
// Picker type 1 (files): "Local" pushes a LocalFilePickerViewController
// over folderPath; "Photo Library" pushes the photo picker that the photo
// screens install at start (setPhotoPickerMaker; without one the row does
// nothing).
// Picker type 2 (folders): "Local" pushes a LocalFolderPickerViewController
// over folderPath; "Camera Roll" asks CameraRollQuestion and tells the
// folder delegate didPickCameraRoll (YES) or didCancelFolderPicker (NO),
// then closes the chooser.
//
// Delegates and the popover are held weakly. Main thread only.
#pragma once

#include "browser/LocalFolderPickerViewController.h"
#include "browser/local/LocalFilePickerViewController.h"
#include "platform/uikit/UIKit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class LocalPickerViewController : public UITableViewController {
public:
    static constexpr int32_t kFilePicker = 1;
    static constexpr int32_t kFolderPicker = 2;

    explicit LocalPickerViewController(UITableViewStyle style = UITableViewStyle::Plain) : UITableViewController(style) {}

    int32_t pickerType = 0;
    std::string folderPath;
    std::weak_ptr<LocalFolderPickerViewControllerDelegate> folderPickerDelegate;
    int32_t action = 0;
    std::weak_ptr<LocalFilePickViewControllerDelegate> filePickerDelegate;
    int32_t fileAction = 0;
    std::weak_ptr<UIPopoverController> popoverCtrl;

    void dismiss();

    // Makes the photo picker of the "Photo Library" row for this chooser
    // (its file delegate and popover), or none.
    using PhotoPickerMaker = std::function<UIViewControllerPtr(LocalPickerViewController &chooser)>;
    static void setPhotoPickerMaker(PhotoPickerMaker maker);

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) override { return true; }
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 2; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView &, const NSIndexPath &) override { return 60; }
    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override;

private:
    void closeAfterCameraRoll();
};

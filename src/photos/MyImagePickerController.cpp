/*
 * Adds a Cancel item to the album list and, when it is tapped, tells the delegate before closing
 * whatever shows the picker.
 */
#include "photos/MyImagePickerController.h"

#include "platform/uikit/UIDevice.h"

void MyImagePickerController::viewDidLoad()
{
    PhotoLibraryViewController::viewDidLoad();
    std::weak_ptr<MyImagePickerController> weak = sharedAs<MyImagePickerController>();
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [weak](UIBarButtonItem &) {
            if (auto self = weak.lock())
                self->cancel();
        }));
}

void MyImagePickerController::cancel()
{
    // Held for the whole call, because the delegate or the dismissal may let go of the last other
    // reference to this picker.
    auto keep = sharedAs<MyImagePickerController>();
    if (auto d = delegate())
        d->didCancelFilePicker();
    if (isPadIdiom()) {
        if (auto popover = popoverCtrl())
            popover->dismissPopoverAnimated(true);
    } else if (auto nav = navigationController()) {
        nav->dismissViewControllerAnimatedCompletion(true);
    }
}

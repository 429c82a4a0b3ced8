/*
 * Builds the option list from the two size limits before the base class's viewDidLoad runs.
 */
#include "viewer/FontSizeSettingViewController.h"

FontSizeSettingViewController::FontSizeSettingViewController(UITableViewStyle style)
    : TextOptionPickerViewController(style, kPrefKey, "Font Size")
{
}

void FontSizeSettingViewController::viewDidLoad()
{
    // Emptied first, so loading the view again does not double the 21 rows.
    options_.clear();
    for (int size = kMinimumSize; size <= kMaximumSize; ++size)
        options_.push_back({std::to_string(size) + " pt", size});
    TextOptionPickerViewController::viewDidLoad();
}

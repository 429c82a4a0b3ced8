// FontSizeSettingViewController: the text viewer's font-size picker ("Font
// Size"): 21 rows "10 pt" to "30 pt", stored under
// "TEXT_VIEWER_SETTING_FONT_SIZE". The rows are made when the view loads.
// Main thread only.
#pragma once

#include "viewer/TextOptionPickerViewController.h"

class FontSizeSettingViewController : public TextOptionPickerViewController {
public:
    static constexpr const char *kPrefKey = "TEXT_VIEWER_SETTING_FONT_SIZE";
    static constexpr int kMinimumSize = 10;
    static constexpr int kMaximumSize = 30;

    explicit FontSizeSettingViewController(UITableViewStyle style = UITableViewStyle::Plain);

    void viewDidLoad() override;
};

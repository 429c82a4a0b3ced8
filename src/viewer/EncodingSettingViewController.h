// EncodingSettingViewController: the text viewer's encoding picker ("Text
// Encoding"): "Automatic Detect" (0) and 140 named encodings, stored as a
// Core Foundation number under "TEXT_VIEWER_SETTING_ENCODING". Opened by the
// text viewer's settings screen and by the application settings screen.
// Main thread only.
#pragma once

#include "viewer/TextOptionPickerViewController.h"

class EncodingSettingViewController : public TextOptionPickerViewController {
public:
    static constexpr const char *kPrefKey = "TEXT_VIEWER_SETTING_ENCODING";

    explicit EncodingSettingViewController(UITableViewStyle style = UITableViewStyle::Plain);

    // "Automatic" for no value and for a value no row has; otherwise the
    // title of the first row with the value ("Automatic Detect" for 0).
    std::string encodingNameForValue(const std::optional<int64_t> &value) const;
};

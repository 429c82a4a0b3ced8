/*
 * Fills the encoding list once, at construction; the name lookup searches that same list.
 */
#include "viewer/EncodingSettingViewController.h"

EncodingSettingViewController::EncodingSettingViewController(UITableViewStyle style)
    : TextOptionPickerViewController(style, kPrefKey, "Text Encoding")
{
    options_ = TextEncodingOptions::textViewerOptions();
}

std::string EncodingSettingViewController::encodingNameForValue(const std::optional<int64_t> &value) const
{
    // Nothing stored is not treated as 0, which has its own row.
    if (!value) return "Automatic";
    return TextEncodingOptions::nameOfValue(options_, *value).value_or("Automatic");
}

/*
 * Fills the base list with encoding names and translates between rows, encoding numbers and names.
 * A row number indexes both data and the option list, so the two must keep the same order and
 * length.
 */
#include "util/ui/VNTEncodingSelectionViewController.h"

#include "util/LocalizedUtils.h"

// Only the address of the option list is kept, so that list must outlive the controller; the names
// are copied into data.
VNTEncodingSelectionViewController::VNTEncodingSelectionViewController(UITableViewStyle style,
                                                                       bool disableAutomaticEncoding)
    : VNTSingleSelectionTableViewController(style), disableAutomaticEncoding_(disableAutomaticEncoding),
      options_(&TextEncodingOptions::selectionOptions(disableAutomaticEncoding))
{
    data.reserve(options_->size());
    for (const auto &option : *options_) data.push_back(option.name);
    tableTitle = LocalizedUtils::localizedStringForKeyComment("vantrel.select.encoding", "Select Encoding");
    selectedIndex = -1;
}

std::optional<int64_t> VNTEncodingSelectionViewController::encodingValueForSelectedIndex(int32_t row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= options_->size()) return std::nullopt;
    return (*options_)[static_cast<std::size_t>(row)].value;
}

std::string VNTEncodingSelectionViewController::encodingNameForValue(const std::optional<int64_t> &value) const
{
    if (!value) return "Automatic";
    // An unknown value gives empty text here, which sets it apart from a missing value.
    return TextEncodingOptions::nameOfValue(*options_, *value).value_or(std::string());
}

// VNTEncodingSelectionViewController: the single-choice list of named text
// encodings (TextEncodingOptions::selectionOptions). With the automatic row
// the list starts with "Automatic" (-1); the server settings form leaves it
// out and starts at "UTF8". Its title is the localized "Select Encoding" and
// no row is marked; the caller marks the chosen row and takes the choice
// through the base list's fields (selectedIndex, selectedValue,
// selectedHandler).
//
// Main thread only, like its base.
#pragma once

#include "util/TextEncodingOptions.h"
#include "util/ui/VNTSingleSelectionTableViewController.h"

#include <optional>

class VNTEncodingSelectionViewController : public VNTSingleSelectionTableViewController {
public:
    explicit VNTEncodingSelectionViewController(UITableViewStyle style = UITableViewStyle::Plain,
                                                bool disableAutomaticEncoding = false);

    bool disableAutomaticEncoding() const { return disableAutomaticEncoding_; }
    const std::vector<TextEncodingOption> &options() const { return *options_; }

    // The row's encoding number (-1 for "Automatic"); nothing for a row the
    // list does not have.
    std::optional<int64_t> encodingValueForSelectedIndex(int32_t row) const;
    // "Automatic" for no value (also when that row is left out); the name of
    // the first row with the value; the empty text when no row has it.
    std::string encodingNameForValue(const std::optional<int64_t> &value) const;

private:
    bool disableAutomaticEncoding_;
    const std::vector<TextEncodingOption> *options_;
};

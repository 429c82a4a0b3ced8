// A table row's cell: labels by style, an image, accessory type or view, a
// content view for custom subviews, and a reuse identifier. Cells are
// reused by their table: override prepareForReuse to reset custom state.
#pragma once

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class UITableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class UITableViewCellEditingStyle { None, Delete, Insert };

class UITableViewCell : public UIView {
public:
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
    ~UITableViewCell() override;

    UITableViewCellStyle style() const { return style_; }
    const std::string &reuseIdentifier() const { return reuseIdentifier_; }
    // The views below are made on first use and live in the content view.
    std::shared_ptr<UIView> contentView();
    std::shared_ptr<UILabel> textLabel();
    // None for the default style, which has no detail label.
    std::shared_ptr<UILabel> detailTextLabel();
    std::shared_ptr<UIImageView> imageView();
    // Whether the image view was made (so an unused one is not reported).
    bool hasImageView() const { return imageView_ != nullptr; }

    UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(UITableViewCellAccessoryType t) { accessoryType_ = t; }
    const std::shared_ptr<UIView> &accessoryView() const { return accessoryView_; }
    // The accessory view is a subview of the cell while set.
    void setAccessoryView(std::shared_ptr<UIView> view);
    UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
    void setEditingAccessoryType(UITableViewCellAccessoryType t) { editingAccessoryType_ = t; }
    UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(UITableViewCellSelectionStyle s) { selectionStyle_ = s; }
    const std::shared_ptr<UIView> &backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<UIView> v) { backgroundView_ = std::move(v); }
    const std::shared_ptr<UIView> &selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> v) { selectedBackgroundView_ = std::move(v); }
    int indentationLevel() const { return indentationLevel_; }
    void setIndentationLevel(int l) { indentationLevel_ = l; }
    bool isSelected() const { return selected_; }
    virtual void setSelectedAnimated(bool selected, bool animated) { selected_ = selected; }
    void setSelected(bool selected) { setSelectedAnimated(selected, false); }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlightedAnimated(bool on, bool animated) { highlighted_ = on; }
    bool isEditing() const { return editing_; }
    virtual void setEditingAnimated(bool editing, bool animated) { editing_ = editing; }
    // True while the cell shows the swipe's delete confirmation.
    bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }
    void setShowingDeleteConfirmation(bool on) { showingDeleteConfirmation_ = on; }

    // Called by the table before it hands the cell out again.
    virtual void prepareForReuse();

    std::string consoleText() const override;

private:
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryType::None;
    UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryType::None;
    std::shared_ptr<UIView> accessoryView_;
    UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyle::Blue;
    std::shared_ptr<UIView> backgroundView_;
    std::shared_ptr<UIView> selectedBackgroundView_;
    int indentationLevel_ = 0;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    bool showingDeleteConfirmation_ = false;
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;

// A line (or lines) of text.
#pragma once

#include "platform/uikit/UIView.h"

// Holds the text of a label and the settings for showing it. The inline setters store values
// without validating them or asking for layout, so a caller that changes text or font must ask for
// a new size itself. The text doubles as the view's console output, and the measuring method is
// the one piece implemented outside the class body.
enum class NSTextAlignment { Left, Center, Right, Justified, Natural };
enum class NSLineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

class UILabel : public UIView {
public:
    using UIView::UIView;

    const std::string &text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const UIFont &font() const { return font_; }
    void setFont(const UIFont &font) { font_ = font; }
    const UIColor &textColor() const { return textColor_; }
    void setTextColor(const UIColor &c) { textColor_ = c; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment a) { textAlignment_ = a; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode m) { lineBreakMode_ = m; }
    // Kept as given, zero and negative values included.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n) { numberOfLines_ = n; }
    const UIColor &shadowColor() const { return shadowColor_; }
    void setShadowColor(const UIColor &c) { shadowColor_ = c; }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize s) { shadowOffset_ = s; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    // Sets a flag only; font() keeps answering the font that was set.
    void setAdjustsFontSizeToFitWidth(bool on) { adjustsFontSize_ = on; }

    // One line of the text in its font (the stand-in's rough metrics).
    CGSize sizeThatFits(CGSize size) const override;
    std::string consoleText() const override { return text_; }

private:
    std::string text_;
    UIFont font_ = UIFont::systemFontOfSize(17);
    UIColor textColor_ = UIColor::blackColor();
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::TruncatingTail;
    int numberOfLines_ = 1;
    // Clear by default, so the offset below has no visible effect until a shadow colour is set.
    UIColor shadowColor_ = UIColor::clearColor();
    // One point upwards, as y grows downwards in view coordinates.
    CGSize shadowOffset_{0, -1};
    bool adjustsFontSize_ = false;
};

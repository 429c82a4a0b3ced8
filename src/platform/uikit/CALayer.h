// What a view's layer adds to it (border, rounded corners, shadow) and the
// recording context that drawRect draws into: the stand-in has no pixels, so
// drawing keeps a list of what was drawn (rounded-rectangle fills, texts,
// images) for tests and the console to read.
//
// Main thread only, like the views.
#pragma once

#include "platform/uikit/Geometry.h"
#include "platform/uikit/UIColor.h"

#include <memory>
#include <string>
#include <vector>

class UIImage;

struct CALayer {
    double borderWidth = 0;
    UIColor borderColor = UIColor::blackColor();
    double cornerRadius = 0;
    bool masksToBounds = false;
    UIColor shadowColor = UIColor::blackColor();
    double shadowOpacity = 0;
    CGSize shadowOffset{0, -3};
    double shadowRadius = 3;
};

// One drawing operation.
struct CGDrawOperation {
    enum Kind { FillRoundedRect, Text, Image } kind = FillRoundedRect;
    CGRect rect{};          // the filled rectangle, the text's box, the image's rectangle
    double cornerRadius = 0; // FillRoundedRect
    UIColor color;           // fill or text colour
    std::string text;        // Text
    UIFont font;             // Text
    std::shared_ptr<UIImage> image; // Image
};

class CGContextRecording {
public:
    void fillRoundedRect(CGRect rect, double cornerRadius, const UIColor &color)
    {
        CGDrawOperation op;
        op.kind = CGDrawOperation::FillRoundedRect;
        op.rect = rect;
        op.cornerRadius = cornerRadius;
        op.color = color;
        operations_.push_back(std::move(op));
    }
    // A line of text with its top-left corner at a point; its box is the
    // text's size in the font.
    void drawTextAtPoint(const std::string &text, CGPoint point, const UIFont &font, const UIColor &color)
    {
        CGDrawOperation op;
        op.kind = CGDrawOperation::Text;
        op.rect = CGRectMake(point.x, point.y, font.widthOfText(text), font.lineHeight());
        op.color = color;
        op.text = text;
        op.font = font;
        operations_.push_back(std::move(op));
    }
    void drawImageInRect(std::shared_ptr<UIImage> image, CGRect rect)
    {
        CGDrawOperation op;
        op.kind = CGDrawOperation::Image;
        op.rect = rect;
        op.image = std::move(image);
        operations_.push_back(std::move(op));
    }
    const std::vector<CGDrawOperation> &operations() const { return operations_; }

private:
    std::vector<CGDrawOperation> operations_;
};

// The context drawRect draws into (none outside a drawing).
CGContextRecording *UIGraphicsGetCurrentContext();
void UIGraphicsPushContext(CGContextRecording *context);
void UIGraphicsPopContext();

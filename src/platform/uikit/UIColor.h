// Colours and fonts: plain values the views keep and the console reads.
#pragma once

#include <memory>
#include <string>

struct UIColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    std::string name; // the platform's name for pattern colours ("scrollViewTexturedBackgroundColor"), else empty

    bool operator==(const UIColor &) const = default;

    static UIColor colorWithRedGreenBlueAlpha(double r, double g, double b, double a) { return {r, g, b, a, ""}; }
    static UIColor colorWithWhiteAlpha(double w, double a) { return {w, w, w, a, ""}; }
    static UIColor blackColor() { return {0, 0, 0, 1, ""}; }
    static UIColor whiteColor() { return {1, 1, 1, 1, ""}; }
    static UIColor grayColor() { return {0.5, 0.5, 0.5, 1, ""}; }
    static UIColor lightGrayColor() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1, ""}; }
    static UIColor darkGrayColor() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1, ""}; }
    static UIColor redColor() { return {1, 0, 0, 1, ""}; }
    static UIColor greenColor() { return {0, 1, 0, 1, ""}; }
    static UIColor blueColor() { return {0, 0, 1, 1, ""}; }
    static UIColor yellowColor() { return {1, 1, 0, 1, ""}; }
    static UIColor orangeColor() { return {1, 0.5, 0, 1, ""}; }
    static UIColor clearColor() { return {0, 0, 0, 0, ""}; }
    static UIColor scrollViewTexturedBackgroundColor() { return {0.44, 0.45, 0.5, 1, "scrollViewTexturedBackgroundColor"}; }
    static UIColor groupTableViewBackgroundColor() { return {0.94, 0.94, 0.96, 1, "groupTableViewBackgroundColor"}; }
    // A colour that tiles an image of the resources (named "pattern:<image>").
    static UIColor colorWithPatternImageNamed(const std::string &image) { return {0.5, 0.5, 0.5, 1, "pattern:" + image}; }
};

struct UIFont {
    std::string fontName = "System";
    double pointSize = 17;
    bool bold = false;

    bool operator==(const UIFont &) const = default;

    static UIFont systemFontOfSize(double size) { return {"System", size, false}; }
    static UIFont boldSystemFontOfSize(double size) { return {"System-Bold", size, true}; }
    static UIFont fontWithNameSize(std::string name, double size) { return {std::move(name), size, false}; }
    // Rough width of a line of text in this font, in points (the stand-in
    // draws nothing; sizes only need to be plausible and stable).
    double widthOfText(const std::string &text) const;
    double lineHeight() const { return pointSize * 1.2; }
};

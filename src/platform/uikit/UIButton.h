// A button with a title and an image per control state.
#pragma once

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"

#include <map>

enum class UIButtonType { Custom, RoundedRect, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

class UIButton : public UIControl {
public:
    using UIControl::UIControl;
    static std::shared_ptr<UIButton> buttonWithType(UIButtonType type);

    UIButtonType buttonType() const { return type_; }
    void setTitleForState(std::string title, unsigned state);
    // The title for the state, falling back to the normal state's.
    std::string titleForState(unsigned state) const;
    std::string currentTitle() const;
    void setImageForState(UIImagePtr image, unsigned state);
    UIImagePtr imageForState(unsigned state) const;
    UIImagePtr currentImage() const;
    void setBackgroundImageForState(UIImagePtr image, unsigned state);
    UIImagePtr backgroundImageForState(unsigned state) const;
    void setTitleColorForState(const UIColor &color, unsigned state) { titleColors_[state] = color; }
    // The label that shows the title (its text follows the current title).
    std::shared_ptr<UILabel> titleLabel();

    std::string consoleText() const override;

private:
    unsigned currentState() const;
    UIButtonType type_ = UIButtonType::Custom;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, UIImagePtr> images_;
    std::map<unsigned, UIImagePtr> backgroundImages_;
    std::map<unsigned, UIColor> titleColors_;
    std::shared_ptr<UILabel> titleLabel_;
};

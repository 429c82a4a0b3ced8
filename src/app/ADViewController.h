// ADViewController: one full-screen promotion: its image, a close button and
// a learn-more button. Made from the storyboard "ADStoryboard" by the
// identifier "ADViewController" (registerADStoryboard puts its factory in
// the storyboard registry). Either button marks the promotion done; Learn
// More opens the link once the screen is gone. Main thread only.
#pragma once

#include "app/ADData.h"
#include "platform/uikit/UIKit.h"

class ADViewController : public UIViewController {
public:
    ADViewController() = default;

    const ADData &adData() const { return adData_; }
    void setAdData(ADData ad) { adData_ = std::move(ad); }
    std::shared_ptr<UIImageView> imageView() const { return imageView_.lock(); }
    std::shared_ptr<UIButton> learnMoreButton() const { return learnMoreButton_.lock(); }
    std::shared_ptr<UIButton> closeButton() const { return closeButton_.lock(); }

    void closeAction(UIButton &sender);
    void openURLAction(UIButton &sender);

    // The storyboard's layout: the image view filling the view, the close
    // button at the top right, the learn-more button at the bottom.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    ADData adData_;
    std::weak_ptr<UIImageView> imageView_;
    std::weak_ptr<UIButton> learnMoreButton_;
    std::weak_ptr<UIButton> closeButton_;
};

// Registers "ADViewController" in the storyboard "ADStoryboard".
void registerADStoryboard();

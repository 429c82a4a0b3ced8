/*
 * Builds the screen of one promotion in code and answers its two buttons. loadView makes the view
 * tree, viewDidLoad fills in the picture and the button's styling, and viewWillAppear centres the
 * learn-more button. The record is read as the view loads, so setAdData has to come before that.
 * Both buttons mark the record done in the shared ADService before the screen is dismissed.
 */
#include "app/ADViewController.h"
#include "app/WeakAction.h"

#include "app/ADService.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UIStoryboard.h"
#include "util/CommonUtils.h"

void registerADStoryboard()
{
    UIStoryboard::registerViewController("ADStoryboard", "ADViewController",
                                         [] { return std::make_shared<ADViewController>(); });
}

void ADViewController::loadView()
{
    auto v = std::make_shared<UIView>(CommonUtils::screenBounds());
    v->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    CGSize size = v->bounds().size;

    auto image = std::make_shared<UIImageView>(v->bounds());
    image->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->addSubview(image);
    // The members are weak: the view tree owns the subviews, so the accessors answer null before
    // loadView has run, and callers test for that.
    imageView_ = image;

    auto self = sharedAs<ADViewController>();
    auto close = UIButton::buttonWithType(UIButtonType::Custom);
    // With a width of 320 the button starts at 320 - 54 = 266 and ends at 310, leaving the same 10
    // points at the right as at the top.
    close->setFrame(CGRectMake(size.width - 54, 10, 44, 44));
    close->setTitleForState("Close", UIControlStateNormal);
    close->addTarget(weakAction(self, &ADViewController::closeAction), UIControlEventTouchUpInside);
    v->addSubview(close);
    closeButton_ = close;

    auto learn = UIButton::buttonWithType(UIButtonType::Custom);
    learn->setFrame(CGRectMake(20, size.height - 70, 160, 40));
    learn->setTitleForState("Learn More", UIControlStateNormal);
    learn->addTarget(weakAction(self, &ADViewController::openURLAction), UIControlEventTouchUpInside);
    v->addSubview(learn);
    learnMoreButton_ = learn;
    setView(v);
}

void ADViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    std::string name = ADService::imageNameWithADData(adData_);
    // Both names are tested because a size prefix would hide a bad one: an empty name with
    // "640x1136" in front is no longer empty.
    if (auto image = imageView(); image && ADService::isPlainImageName(adData_.imageName) && ADService::isPlainImageName(name))
        image->setImage(UIImage::imageWithContentsOfFile(
            platform::path::stringByAppendingPathComponent(ADService::adsFolderPath(), name)));
    if (auto learn = learnMoreButton()) {
        // The system's tint blue for the title and a thin rounded border.
        const UIColor blue = UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1);
        learn->setTitleColorForState(blue, UIControlStateNormal);
        learn->layer().borderColor = blue;
        learn->layer().borderWidth = 1;
        learn->layer().cornerRadius = 5;
    }
}

void ADViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Only x changes: on a view 320 wide the centre moves from 100 to 160, and y stays as loadView
    // set it.
    if (auto learn = learnMoreButton())
        learn->setCenter(CGPointMake(view()->bounds().size.width / 2, learn->center().y));
}

void ADViewController::closeAction(UIButton &)
{
    ADService::sharedADService().inactiveAD(adData_);
    dismissViewControllerAnimatedCompletion(true);
}

void ADViewController::openURLAction(UIButton &)
{
    ADService::sharedADService().inactiveAD(adData_);
    // The link is copied so that the completion needs nothing from this controller, which may be
    // gone by then.
    std::string link = adData_.link;
    // The link opens only once the screen is gone.
    dismissViewControllerAnimatedCompletion(true, [link] { UIApplication::sharedApplication().openURL(link); });
}

// The viewer pane's bars, popovers and full screen: the toolbar of the
// entry's type, the right navigation buttons, the settings, now-playing,
// slideshow-settings screens in the pane's one popover (iPad) or modal
// (iPhone), the single tap that toggles full screen and the rules that allow
// it, and the status bar's backdrop on the iPad.
#include "viewer/DetailViewController.h"

#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorView.h"
#include "photos/SlideshowSettingsViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISlider.h"
#include "util/CommonUtils.h"
#include "util/ui/MyImage.h"
#include "viewer/AudioNowPlaying.h"
#include "viewer/NowPlayingViewController.h"
#include "viewer/TextViewerSettingViewController.h"

namespace {

// Fixed space at both ends of each of the three toolbars; the flexible spaces between the items
// share out the remaining width.
constexpr double kToolbarEdge = 15;

// The platform's iOS 6: the activity sheet exists from there on.
bool hasActivitySheet() { return CommonUtils::systemFoundationVersion() >= 992; }

// A plain bar item with an application image whose action reaches the pane
// weakly with the item as sender.
UIBarButtonItemPtr imageItem(const std::weak_ptr<DetailViewController> &weak, UIImagePtr image,
                             void (DetailViewController::*action)(const UIBarButtonItemPtr &))
{
    // The item's closure holds the pane weakly because the pane's bars own the item: a strong
    // capture would close a cycle and keep the pane alive.
    return UIBarButtonItem::withImage(std::move(image), UIBarButtonItemStyle::Plain, [weak, action](UIBarButtonItem &sender) {
        // Once the pane is gone a tap does nothing. The handler receives the item by reference, so
        // shared_from_this() makes the shared pointer that the actions take, which they can use as
        // a popover anchor.
        if (auto self = weak.lock())
            ((*self).*action)(sender.shared_from_this());
    });
}

// The recognizers' delegate: the pane's rules, reached weakly.
class PaneGestureDelegate : public UIGestureRecognizerDelegate {
public:
    explicit PaneGestureDelegate(std::weak_ptr<DetailViewController> pane) : pane_(std::move(pane)) {}
    bool gestureRecognizerShouldBegin(UIGestureRecognizer &recognizer) override
    {
        // With the pane gone, no gesture begins; otherwise gestureShouldBegin() decides.
        auto pane = pane_.lock();
        return pane && pane->gestureShouldBegin(recognizer);
    }
    bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer &,
                                                                            UIGestureRecognizer &) override
    {
        // Recognizers with this delegate may run alongside any other, so a tap on the pane does
        // not have to win against the scrolling gestures of the content under it.
        return true;
    }

private:
    std::weak_ptr<DetailViewController> pane_;
};

} // namespace

// --- Toolbars

void DetailViewController::loadToolbar()
{
    // Without metadata the type counts as unknown and the toolbar is hidden, as it is for every
    // type other than PDF, image and text.
    auto nav = navigationController();
    const int32_t type = metadata_ ? metadata_->fileType.load() : KQFileTypeUnknown;
    if (type == KQFileTypePDF || type == KQFileTypeImage || type == KQFileTypeText) {
        if (nav)
            nav->setToolbarHiddenAnimated(false, true);
        // applyFullScreen() reads this flag: only a pane with toolbar items gets its toolbar back
        // on leaving full screen, so the others don't end up with an empty bar.
        hasToolbar_ = true;
        if (type == KQFileTypePDF)
            loadPDFToolbar();
        else if (type == KQFileTypeImage)
            loadImageToolbar();
        else
            loadTextToolbar();
        return;
    }
    if (nav)
        nav->setToolbarHiddenAnimated(true, true);
    hasToolbar_ = false;
}

void DetailViewController::loadTextToolbar()
{
    auto weak = weakSelf();
    std::vector<UIBarButtonItemPtr> items{
        UIBarButtonItem::fixedSpace(kToolbarEdge),
        imageItem(weak, MyImage::imageNamed("settings_bar.png"), &DetailViewController::showTextViewerSettings),
        UIBarButtonItem::flexibleSpace()};
    // The search item brings its own flexible space, so the settings and save items stay at the
    // two ends whether or not it is there.
    if (CommonUtils::isIOS7orLater()) {
        items.push_back(imageItem(weak, MyImage::imageNamed("search_bar.png"), &DetailViewController::searchBtnClicked));
        items.push_back(UIBarButtonItem::flexibleSpace());
    }
    items.push_back(imageItem(weak, MyImage::imageNamed("save_bar.png"), &DetailViewController::saveFile));
    items.push_back(UIBarButtonItem::fixedSpace(kToolbarEdge));
    setToolbarItemsAnimated(std::move(items), true);
}

void DetailViewController::loadImageToolbar()
{
    auto weak = weakSelf();
    std::string pageTitle = "loading";
    // The gallery counts pages from 0 and the title from 1: page 0 of 12 files gives "(1/12)".
    // Before a gallery exists the title stays "loading".
    if (galleryView_)
        pageTitle = "(" + std::to_string(galleryView_->currentPage() + 1) + "/" +
                    std::to_string(galleryView_->files().size()) + ")";
    // No action is attached: the item only displays the position. The PDF toolbar uses the same
    // member for its "Go" button, so what it holds depends on which toolbar was loaded last.
    pageBarBtn_ = UIBarButtonItem::withTitle(pageTitle, UIBarButtonItemStyle::Plain, nullptr);
    // The last item depends on the system: sharing through the activity sheet where that exists,
    // otherwise export to the photo library.
    UIBarButtonItemPtr share =
        hasActivitySheet()
            ? imageItem(weak, MyImage::imageNamed("share_bar.png"), &DetailViewController::shareImage)
            : imageItem(weak, UIImage::imageNamed("export_photos.png"), &DetailViewController::exportToPhotos);
    setToolbarItemsAnimated({UIBarButtonItem::fixedSpace(kToolbarEdge),
                             imageItem(weak, MyImage::imageNamed("audio_play.png"), &DetailViewController::showSlideshowSettings),
                             UIBarButtonItem::flexibleSpace(), pageBarBtn_, UIBarButtonItem::flexibleSpace(), share,
                             UIBarButtonItem::fixedSpace(kToolbarEdge)},
                            true);
}

void DetailViewController::loadPDFToolbar()
{
    auto weak = weakSelf();
    pageBarBtn_ = UIBarButtonItem::withTitle("Go", UIBarButtonItemStyle::Plain, [weak](UIBarButtonItem &) {
        if (auto self = weak.lock())
            self->showPDFGoToDialog();
    });
    bookmarkBtn_ = imageItem(weak, MyImage::imageNamed("bookmark_bar.png"), &DetailViewController::bookmarkPDFPage);
    bookmarkBtn_->setWidth(32);
    setToolbarItemsAnimated({UIBarButtonItem::fixedSpace(kToolbarEdge),
                             imageItem(weak, MyImage::imageNamed("catalog_bar.png"), &DetailViewController::showPDFCatalog),
                             UIBarButtonItem::flexibleSpace(), pageBarBtn_, UIBarButtonItem::flexibleSpace(), bookmarkBtn_,
                             UIBarButtonItem::fixedSpace(kToolbarEdge)},
                            true);
}

// --- Navigation buttons

void DetailViewController::loadRightNavbar()
{
    auto weak = weakSelf();
    // UIKit lays out right bar items from the right edge inwards, so the action button keeps the
    // outermost place whether or not the music item follows it.
    std::vector<UIBarButtonItemPtr> items{
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Action, [weak](UIBarButtonItem &sender) {
            if (auto self = weak.lock())
                self->showMoreActionsMenu(sender.shared_from_this());
        })};
    // An audio file's own pane already shows the player, so the way back to the music is offered
    // only on other panes. The list is built from the state at this moment, so this has to be
    // called again when playback starts or ends, as openMoviePlayer() and showPlayingMusic() do.
    const bool audio = metadata_ && metadata_->fileType == KQFileTypeAudio;
    if (!audio && AudioNowPlaying::sharedAudioNowPlaying().playing())
        items.push_back(imageItem(weak, MyImage::imageNamed("audio_indicator.png"), &DetailViewController::showPlayingMusic));
    navigationItem().setRightBarButtonItems(std::move(items));
}

// --- The pane's popover

bool DetailViewController::dismissPanePopover(bool animated)
{
    // The result tells the caller whether the tap has been used up: the screens' show methods
    // return on true, which makes a second tap on their item close the popover. It is always false
    // on the iPhone, and also for a popover that is still held but no longer visible.
    if (!CommonUtils::isIPad() || !myPopoverController_ || !myPopoverController_->isPopoverVisible())
        return false;
    // Dismiss before letting go: UIKit does not allow a popover controller to be released while
    // its popover is visible.
    myPopoverController_->dismissPopoverAnimated(animated);
    myPopoverController_.reset();
    return true;
}

void DetailViewController::presentInPanePopover(const UIViewControllerPtr &screen, const UIBarButtonItemPtr &sender)
{
    if (CommonUtils::isIPad()) {
        // The member is what keeps the popover controller alive while it is on screen, and what
        // dismissPanePopover() and canFullScreen() look at. Callers close a visible popover first,
        // since this assignment drops the previous controller.
        myPopoverController_ = UIPopoverController::create(screen);
        myPopoverController_->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(
            sender, UIPopoverArrowDirectionAny, true);
        return;
    }
    presentViewControllerAnimatedCompletion(screen, true);
}

std::shared_ptr<UINavigationController> DetailViewController::wrapScreen(const UIViewControllerPtr &screen)
{
    auto nav = UINavigationController::create(screen);
    if (!CommonUtils::isIOS7orLater())
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
    return nav;
}

void DetailViewController::showTextViewerSettings(const UIBarButtonItemPtr &sender)
{
    if (dismissPanePopover(true))
        return;
    auto settings = std::make_shared<TextViewerSettingViewController>(UITableViewStyle::Grouped);
    // The cast yields null when there is no text view or when it is of another class; the settings
    // then open without an editor.
    if (auto editor = std::dynamic_pointer_cast<CodeEditorView>(textReaderView_))
        settings->setCodeEditor(editor);
    settings->setDelegate(weakAs<TextViewerSettingDelegate>());
    auto nav = wrapScreen(settings);
    nav->setHidesBottomBarWhenPushed(true);
    presentInPanePopover(nav, sender);
    // Only now does the popover exist: presentInPanePopover() creates it, so handing it over any
    // earlier would pass the old or an empty pointer.
    if (CommonUtils::isIPad())
        settings->setMyPopoverController(myPopoverController_);
}

void DetailViewController::showPlayingMusic(const UIBarButtonItemPtr &sender)
{
    if (dismissPanePopover(true))
        return;
    // The menu and the master list close without animation, so that neither is still on screen
    // when Now Playing comes up.
    if (moreActionsMenuSheet_ && moreActionsMenuSheet_->isVisible())
        moreActionsMenuSheet_->dismissWithClickedButtonIndexAnimated(-1, false);
    moreActionsMenuSheet_.reset();
    if (masterPopoverController() && masterPopoverController()->isPopoverVisible())
        masterPopoverController()->dismissPopoverAnimated(false);
    auto music = AudioNowPlaying::sharedAudioNowPlaying().audioPlayerView();
    if (!music) {
        // Nothing plays any more: no empty Now Playing screen; the item goes.
        loadRightNavbar();
        return;
    }
    auto playing = NowPlayingViewController::init();
    playing->setAudioPlayerView(music);
    // On the iPad the screen goes into the pane's popover with its own navigation bar; on the
    // iPhone it is pushed onto the existing stack and needs no wrapping.
    if (CommonUtils::isIPad()) {
        presentInPanePopover(wrapScreen(playing), sender);
        return;
    }
    if (auto nav = navigationController())
        nav->pushViewControllerAnimated(playing, true);
}

void DetailViewController::showSlideshowSettings(const UIBarButtonItemPtr &sender)
{
    if (dismissPanePopover(true))
        return;
    auto settings = std::make_shared<SlideshowSettingsViewController>(UITableViewStyle::Grouped);
    settings->setDelegate(weakAs<SlideshowSettingsViewControllerDelegate>());
    // The presence of server info is what marks the gallery as remote; playSlideshow() uses the
    // same test.
    settings->setPlayFromRemoteServer(serverInfo_ != nullptr);
    presentInPanePopover(wrapScreen(settings), sender);
    if (CommonUtils::isIPad())
        settings->setPopoverCtrl(myPopoverController_);
}

// --- Full screen

bool DetailViewController::canFullScreen() const
{
    // These rules guard only the way in through switchScreen(). Text and audio never go full
    // screen, nor does a pane with a popover or menu open over it; a PDF view has the last word on
    // its own state.
    if (!metadata_ || isDownloading_)
        return false;
    const int32_t type = metadata_->fileType.load();
    if (type == KQFileTypeText || type == KQFileTypeAudio)
        return false;
    if (CommonUtils::isIPad() && ((masterPopoverController() && masterPopoverController()->isPopoverVisible()) ||
                                  (myPopoverController_ && myPopoverController_->isPopoverVisible())))
        return false;
    if (moreActionsMenuSheet_ && moreActionsMenuSheet_->isVisible())
        return false;
    if (pdfview_)
        return pdfview_->canFullScreen();
    return true;
}

bool DetailViewController::canUpdateStatusBar() const
{
    // On the iPad the status bar also spans the master list, so it may change only while that list
    // is not shown beside the pane. A slideshow covers everything and lifts the limit, which is
    // why playSlideshow() sets isPlayingSlideshow_ before entering full screen and stopSlideshow()
    // clears it only after leaving.
    if (isPlayingSlideshow_ || !CommonUtils::isIPad())
        return true;
    auto svc = splitViewController();
    return svc && !svc->isShowingMaster();
}

void DetailViewController::switchScreen()
{
    // Leaving is unconditional, so a pane that no longer meets canFullScreen() can still get its
    // bars back.
    if (isFullScreen_)
        switchToNormalScreen();
    else if (canFullScreen())
        switchToFullScreen();
}

void DetailViewController::switchToFullScreen() { applyFullScreen(true); }

void DetailViewController::switchToNormalScreen() { applyFullScreen(false); }

void DetailViewController::applyFullScreen(bool on)
{
    if (canUpdateStatusBar()) {
        UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(on, 0);
        CommonUtils::switchFullscreen(on);
        // Must follow the status bar change above, because updateStatusBarColor() reads the bar's
        // hidden state to choose the colour.
        if (CommonUtils::isIPad())
            updateStatusBarColor();
    }
    // The pane's own bars follow even when the status bar has to stay as it is.
    if (auto nav = navigationController()) {
        nav->setNavigationBarHiddenAnimated(on, true);
        if (hasToolbar_)
            nav->setToolbarHiddenAnimated(on, true);
    }
    if (pdfview_) {
        if (on)
            pdfview_->switchToFullScreen();
        else
            pdfview_->switchToNormalScreen();
    }
    // Stored before the update request below, so that code consulting it while the status bar is
    // worked out again sees the new state.
    isFullScreen_ = on;
    if (CommonUtils::isIOS7orLater())
        if (auto svc = splitViewController())
            svc->setNeedsStatusBarAppearanceUpdate();
}

void DetailViewController::updateStatusBarColor()
{
    auto svc = splitViewController();
    if (!svc)
        return;
    UIColor color = UIColor::clearColor();
    // With the status bar hidden, the split view's background takes a colour to match the content:
    // black behind pictures and movies, white behind text, the system texture otherwise. With the
    // bar visible it is clear again.
    if (UIApplication::sharedApplication().isStatusBarHidden()) {
        if (galleryView_ || moviePlayerView_)
            color = UIColor::blackColor();
        else if (textReaderView_)
            color = UIColor::whiteColor();
        else
            color = UIColor::scrollViewTexturedBackgroundColor();
    }
    svc->view()->setBackgroundColor(color);
}

// --- Gestures

void DetailViewController::handleSingleTap(UIGestureRecognizer &recognizer)
{
    if (recognizer.state() == UIGestureRecognizerState::Ended && metadata_)
        switchScreen();
}

void DetailViewController::handleDoubleTap(UIGestureRecognizer &) {}

bool DetailViewController::gestureShouldBegin(UIGestureRecognizer &recognizer)
{
    // The movie and audio players handle their own touches, so the pane's recognizers stay out
    // entirely.
    if (moviePlayerView_ || audioPlayerView_)
        return false;
    // A touch on a button or a slider belongs to that control.
    const CGPoint point = recognizer.locationInView(view().get());
    // The touched view may be a part inside a control, so the walk goes up through its superviews,
    // as far as the pane's own view. If nothing is hit the loop does not run and the gesture may
    // begin.
    for (auto hit = view()->hitTest(point); hit; hit = hit->superview()) {
        if (std::dynamic_pointer_cast<UIButton>(hit) || std::dynamic_pointer_cast<UISlider>(hit))
            return false;
        if (hit == view())
            break;
    }
    return true;
}

// --- Rotation

void DetailViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation to, double duration)
{
    UIViewController::willRotateToInterfaceOrientationDuration(to, duration);
    // Called without checking isFullScreen_: on a pane already in normal screen it only asks again
    // for the visible state.
    if (CommonUtils::isIPad())
        switchToNormalScreen();
}

void DetailViewController::willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation to,
                                                                            double duration)
{
    UIViewController::willAnimateRotationToInterfaceOrientationDuration(to, duration);
    auto nav = navigationController();
    // The PDF view needs the toolbar's height to lay itself out, and that can change with the
    // orientation; without a navigation controller it is 0. The gallery is laid out here within
    // the rotation animation and once more in didRotateFromInterfaceOrientation().
    if (pdfview_)
        pdfview_->updateUI(nav ? nav->toolbar()->frame().size.height : 0);
    else if (galleryView_)
        galleryView_->layoutPageViews();
    // The search bar is held weakly, so this is skipped if it has already gone.
    if (auto bar = codeSearchView_.lock())
        bar->dismissSearchViewWithAnimation(false);
    // The iPad's left button follows the new orientation.
    if (CommonUtils::isIPad())
        loadLeftNavbar();
}

std::shared_ptr<UIGestureRecognizerDelegate> DetailViewController::makeGestureDelegate(std::weak_ptr<DetailViewController> pane)
{
    return std::make_shared<PaneGestureDelegate>(std::move(pane));
}

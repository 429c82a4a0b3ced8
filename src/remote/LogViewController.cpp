// LogViewController: the FTP session log screen.
#include "remote/LogViewController.h"

#include "remote/FtpSessionLog.h"
#include "util/AppPreference.h"
#include "util/ui/TextReaderView.h"

// Both popover properties get the same size, so whichever one the container reads gives 320 by
// 600.
LogViewController::LogViewController()
{
    setTitle("Log");
    if (isPadIdiom()) {
        setPreferredContentSize(CGSizeMake(320, 600));
        setContentSizeForViewInPopover(CGSizeMake(320, 600));
    }
}

void LogViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    auto textView = TextReaderView::make(view()->bounds());
    // The frame is the view's bounds at load time; the flexible width and height let it follow
    // later changes such as rotation.
    textView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    textView->setFont(UIFont::systemFontOfSize(13));
    textView->setEditable(false);
    // No member keeps the text view, so clearLog() finds it again by this tag.
    textView->setTag(kLogTextViewTag);
    textView->setText(FtpSessionLog::logtext());
    view()->addSubview(textView);

    // The screen owns its navigation item, which holds the buttons and their blocks, so a strong
    // capture would form a cycle and keep the screen alive.
    std::weak_ptr<LogViewController> weakSelf =
        std::static_pointer_cast<LogViewController>(shared_from_this());
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Clear All", UIBarButtonItemStyle::Plain, [weakSelf](UIBarButtonItem &) {
        if (auto self = weakSelf.lock())
            self->clearLog();
    }));
    navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Done", UIBarButtonItemStyle::Bordered, [weakSelf](UIBarButtonItem &) {
        if (auto self = weakSelf.lock())
            self->close();
    }));

    if (!AppPreference::sharedAppPreference()->boolForKey("ENABLE_FTP_LOG")) {
        auto alert = std::make_shared<UIAlertView>("Information", "You need enable logging in setting firstly",
                                                   std::weak_ptr<UIAlertViewDelegate>(), "OK",
                                                   std::vector<std::string>{});
        alert->show();
    }
}

void LogViewController::clearLog()
{
    FtpSessionLog::clear();
    // The shared log is emptied first; if no text view carries the tag, the cast gives null and
    // only the display step is left out.
    if (auto textView = std::dynamic_pointer_cast<UITextView>(view()->viewWithTag(kLogTextViewTag)))
        textView->setText("");
}

void LogViewController::close()
{
    if (auto nav = navigationController())
        nav->dismissViewControllerAnimatedCompletion(true);
}

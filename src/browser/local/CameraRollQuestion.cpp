/*
 * Checks photo library access first, and only when it is allowed builds the two-button question
 * whose handlers are the caller's blocks.
 */
#include "browser/local/CameraRollQuestion.h"

#include "platform/photos/AssetsLibrary.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+UtilityExtensions.h"
#include "util/ui/VantrelAlertView.h"

bool CameraRollQuestion::ask(std::function<void()> onNo, std::function<void()> onYes)
{
    auto text = [](const char *key) { return LocalizedUtils::localizedStringForKeyComment(key); };
    // On refusal both blocks are dropped without being run, so the false result is all a caller
    // has to react to.
    if (!platform::ALAssetsLibrary::accessAllowed()) {
        std::string message = nsstring::replacingFirstPlaceholder(
            text("photo.library.how.to.enable.privacy.ios6orlater.message"), text("app.name"));
        auto alert = std::make_shared<UIAlertView>(text("photo.library.load.photo.failed.title"), message,
                                                   std::weak_ptr<UIAlertViewDelegate>(), text("ok"), std::vector<std::string>{});
        alert->show();
        return false;
    }
    auto alert = VantrelAlertView::alertViewWithTitleMessage(text("picker.save.to"), text("picker.save.photo.confirm"));
    alert->setCancelButtonWithTitleHandler(text("no"), std::move(onNo));
    alert->addButtonWithTitleHandler(text("yes"), std::move(onYes));
    alert->show();
    // True says that the question was put up, not that it was answered yes.
    return true;
}

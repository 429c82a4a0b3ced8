#include "platform/dispatch/Dispatch.h"
#include "platform/uikit/UIAlertView.h"
#include "remote/KnownHosts.h"
#include "util/LocalizedUtils.h"

#include <condition_variable>
#include <optional>

namespace {

// The answer one worker waits for; the first answer given stands.
struct HostKeyAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> trusted;

    void give(bool trust)
    {
        {
            std::lock_guard lock(mutex);
            if (trusted)
                return;
            trusted = trust;
        }
        changed.notify_all();
    }
};

// The alert answers when tapped, and refuses when it goes without a tap (a
// system cancel, or the last reference dropped after a close from code), so
// the waiting worker is never left waiting for an alert that is gone.
class HostKeyAlertView : public UIAlertView {
public:
    HostKeyAlertView(const HostKeyInfo &key, std::shared_ptr<HostKeyAnswer> answer)
        : UIAlertView(LocalizedUtils::localizedStringForKeyComment("hostkey.new.title", "Unknown Server Key"),
                      HostKeyAlertQuestion::messageForKey(key), std::weak_ptr<UIAlertViewDelegate>(),
                      LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel"),
                      {LocalizedUtils::localizedStringForKeyComment("hostkey.trust", "Trust")}),
          answer_(std::move(answer))
    {
    }
    ~HostKeyAlertView() override { answer_->give(false); }

protected:
    void clickedButtonAtIndex(int index) override { answer_->give(index == firstOtherButtonIndex()); }
    void cancelled() override { answer_->give(false); }

private:
    std::shared_ptr<HostKeyAnswer> answer_;
};

// Held by the block that shows the alert: refuses when the block is dropped
// without having run (the main queue went away).
struct PendingQuestion {
    std::shared_ptr<HostKeyAnswer> answer;
    bool shown = false;
    ~PendingQuestion()
    {
        if (!shown)
            answer->give(false);
    }
};

} // namespace

std::string HostKeyAlertQuestion::messageForKey(const HostKeyInfo &key)
{
    std::string text = LocalizedUtils::localizedStringForKeyComment(
        "hostkey.new.message", "The server has a key this device has not seen before. Trust it only when it is the "
                               "server's own key.");
    text += "\n\n" + key.host + ":" + std::to_string(key.port);
    text += "\n" + key.keyType;
    text += "\n" + key.fingerprint;
    return text;
}

bool HostKeyAlertQuestion::trustNewHostKey(const HostKeyInfo &key)
{
    if (platform::dispatch::isMainThread())
        return false;
    auto answer = std::make_shared<HostKeyAnswer>();
    auto pending = std::make_shared<PendingQuestion>();
    pending->answer = answer;
    platform::dispatch::async(platform::dispatch::main(), [pending, key] {
        auto alert = std::make_shared<HostKeyAlertView>(key, pending->answer);
        pending->shown = true;
        alert->show();
    });
    pending.reset();
    std::unique_lock lock(answer->mutex);
    answer->changed.wait(lock, [&] { return answer->trusted.has_value(); });
    return *answer->trusted;
}

void HostKeyAlertQuestion::install()
{
    KnownHosts::setQuestion(std::make_shared<HostKeyAlertQuestion>());
}

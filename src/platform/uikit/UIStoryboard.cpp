#include "platform/uikit/UIStoryboard.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, UIStoryboard::Factory>> factories;
};

Registry &registry()
{
    static auto *r = new Registry;
    return *r;
}

} // namespace

void UIStoryboard::registerViewController(const std::string &storyboard, const std::string &identifier, Factory factory)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    r.factories[storyboard][identifier] = std::move(factory);
}

std::shared_ptr<UIStoryboard> UIStoryboard::storyboardWithName(const std::string &name)
{
    auto &r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.factories.count(name)) return nullptr;
    return std::make_shared<UIStoryboard>(name);
}

UIViewControllerPtr UIStoryboard::instantiateViewControllerWithIdentifier(const std::string &identifier) const
{
    Factory factory;
    {
        auto &r = registry();
        std::lock_guard lock(r.mutex);
        auto board = r.factories.find(name_);
        if (board == r.factories.end()) return nullptr;
        auto it = board->second.find(identifier);
        if (it == board->second.end()) return nullptr;
        factory = it->second;
    }
    return factory ? factory() : nullptr;
}

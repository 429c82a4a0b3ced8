// Storyboards as a registry of named factories: a storyboard name holds
// controller identifiers, each made by a factory that the application
// registers at start (in place of the platform's compiled storyboard files).
// storyboardWithName answers none for a name nobody registered, and
// instantiateViewControllerWithIdentifier none for an unknown identifier.
// Registration and lookup take a lock (any thread); the controllers made are
// used on the main thread.
#pragma once

#include "platform/uikit/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

class UIStoryboard {
public:
    using Factory = std::function<UIViewControllerPtr()>;

    // Registers (or replaces) the factory of identifier in the named
    // storyboard.
    static void registerViewController(const std::string &storyboard, const std::string &identifier, Factory factory);
    // The storyboard, when anything was registered under the name.
    static std::shared_ptr<UIStoryboard> storyboardWithName(const std::string &name);

    UIViewControllerPtr instantiateViewControllerWithIdentifier(const std::string &identifier) const;
    const std::string &name() const { return name_; }

    explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

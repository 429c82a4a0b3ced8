// Actions of controls and bar items that call a screen's method without
// keeping the screen alive: the screen owns its controls, so an action that
// held it strongly would never let it go.
#pragma once

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIControl.h"

#include <memory>

// A control action that calls screen->method(sender as Sender) while the
// screen lives.
template <typename Screen, typename Sender>
UIControl::Action weakAction(const std::shared_ptr<Screen> &screen, void (Screen::*method)(Sender &))
{
    std::weak_ptr<Screen> weak = screen;
    return [weak, method](UIControl &sender) {
        if (auto self = weak.lock())
            ((*self).*method)(static_cast<Sender &>(sender));
    };
}

// A bar item action that calls screen->method() while the screen lives.
template <typename Screen>
UIBarButtonItem::Action weakItemAction(const std::shared_ptr<Screen> &screen, void (Screen::*method)())
{
    std::weak_ptr<Screen> weak = screen;
    return [weak, method](UIBarButtonItem &) {
        if (auto self = weak.lock())
            ((*self).*method)();
    };
}

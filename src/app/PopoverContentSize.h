// The size a screen asks for when shown in a popover: the preferred content
// size from iOS 7 on, the older popover content size before.
#pragma once

#include "platform/uikit/UIViewController.h"
#include "util/CommonUtils.h"

inline void applyPopoverContentSize(UIViewController &screen, CGSize size)
{
    if (CommonUtils::isIOS7orLater())
        screen.setPreferredContentSize(size);
    else
        screen.setContentSizeForViewInPopover(size);
}

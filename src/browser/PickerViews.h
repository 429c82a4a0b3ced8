// What the folder and file pickers draw alike.
//
// The bottom bar the iPhone pickers put on their navigation controller's
// view while shown: flexible space, "Cancel", flexible space, "Save",
// flexible space (black before iOS 7), tagged -50 so the next picker on the
// stack replaces it and a disappearing one removes it.
// Main thread only.
#pragma once

#include "platform/uikit/UIKit.h"

#include <functional>

inline constexpr int kPickerToolbarTag = -50;

// Replaces any bar tagged -50 on the navigation view by a new one whose
// buttons run cancel and save.
void installPickerToolbar(const std::shared_ptr<UINavigationController> &nav, std::function<void()> cancel,
                          std::function<void()> save);
// Removes every bar tagged -50 from the navigation view.
void removePickerToolbar(const std::shared_ptr<UINavigationController> &nav);

// The bar for a picker on its own navigation controller, whose buttons call
// its dismiss() and save() (the picker held weakly).
template <typename Picker>
void installPickerToolbarFor(const std::shared_ptr<Picker> &picker)
{
    std::weak_ptr<Picker> weak = picker;
    installPickerToolbar(
        picker->navigationController(),
        [weak] {
            if (auto self = weak.lock())
                self->dismiss();
        },
        [weak] {
            if (auto self = weak.lock())
                self->save();
        });
}

// A picker row's content: a container 260 x 40 at x 40 holding a 32 x 32
// icon at (0, 10) and the text at (42, 15) in the bold system font of 15,
// as wide as the text but at most 200.
void addPickerRowContent(const std::shared_ptr<UITableViewCell> &cell, const std::string &imageName, const std::string &text);

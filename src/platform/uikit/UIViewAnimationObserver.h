// Watching the animations of UIView (animateWithDuration..., transition...),
// which the stand-in runs at once: the observer is told of each one, with
// its duration, just before its block runs, so that a test sees the state an
// animation starts from and what it was asked to last. Main thread only.
#pragma once

#include <functional>

namespace platform {

// An empty function removes the observer.
void setViewAnimationObserver(std::function<void(double duration)> observer);

} // namespace platform

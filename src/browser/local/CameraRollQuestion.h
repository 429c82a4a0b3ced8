// CameraRollQuestion: what a destination chooser asks before files go to the
// photo library. When the library refuses access (the privacy setting), an
// alert says how to allow it and nothing else happens; otherwise "Save
// to..." asks "Would you save photos to Camera Roll?" with NO and YES, and
// the answer's block runs (after the alert's own delay, on the main queue).
// Main thread only.
#pragma once

#include <functional>

class CameraRollQuestion {
public:
    // Answers false when access is refused (only the privacy alert shows).
    static bool ask(std::function<void()> onNo, std::function<void()> onYes);
};

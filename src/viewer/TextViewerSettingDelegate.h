// TextViewerSettingDelegate: what the text viewer's settings screens ask of
// the screen that shows the text once a setting (encoding, font size, line
// numbers) has changed. Main thread only; the screens hold it weakly.
#pragma once

class TextViewerSettingDelegate {
public:
    virtual ~TextViewerSettingDelegate() = default;

    // Reads the shown file again with the settings now in force.
    virtual void reloadText() = 0;
};

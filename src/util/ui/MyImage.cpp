#include "util/ui/MyImage.h"

#include "platform/uikit/UIDevice.h"

#include <cstdlib>

UIImagePtr MyImage::imageNamed(const std::string &name)
{
    // Systems up to iOS 6 (Foundation versions up to 993) have their own
    // variants of some images.
    int major = std::atoi(UIDevice::currentDevice().systemVersion().c_str());
    if (major > 0 && major <= 6)
        if (auto old = UIImage::imageNamed("ios6." + name)) return old;
    return UIImage::imageNamed(name);
}

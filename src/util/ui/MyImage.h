// MyImage: interface images from the resources, with a variant for older
// systems ("ios6.<name>", tried first on systems up to iOS 6).
#pragma once

#include "platform/uikit/UIImage.h"

class MyImage : public UIImage {
public:
    static UIImagePtr imageNamed(const std::string &name);
};

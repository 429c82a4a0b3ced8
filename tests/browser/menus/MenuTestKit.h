// What the sort menu and folder picker tests share: a fresh container with
// the built resources, a fresh interface on the chosen idiom, a window with a
// plain root screen, and console transcripts.
#pragma once

#include "platform/console/Console.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include "tests/support/common/ConsoleScript.h"

#include <gtest/gtest.h>

#include <sstream>

class MenuTest : public ::testing::TestWithParam<UIUserInterfaceIdiom>, protected testsupport::ConsoleScreen {
protected:
    void SetUp() override
    {
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        AppPreference::sharedAppPreference()->load();
        root = std::make_shared<UIViewController>();
        show(root);
    }
    void TearDown() override { resetInterface(); }

    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    testsupport::ScopedContainer container;
    std::shared_ptr<UIViewController> root;
};

inline std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

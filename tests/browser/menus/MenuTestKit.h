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

class MenuTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override
    {
        resetInterface();
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        AppPreference::sharedAppPreference()->load();
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override { resetInterface(); }

    static void resetInterface()
    {
        UIPopoverController::dismissAllWithoutCallbacks();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    // Runs console commands; answers the transcript.
    std::string drive(const std::string &script) { return testsupport::driveConsole(script, &refused); }
    static bool has(const std::string &text, const std::string &line) { return testsupport::hasLine(text, line); }

    testsupport::ScopedContainer container;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
    int refused = 0;
};

inline std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

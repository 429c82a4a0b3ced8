// A fresh interface and container for the text viewer's tests, with helpers
// to write fixture files (converted by the system's iconv, independently of
// the application's converters) and to read the alerts shown.
#pragma once

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "viewer/DetailViewController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace viewertest {

inline std::string slurp(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string &file, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The UTF-8 text converted by iconv to the character set.
inline std::string iconvTo(const std::string &charset, const std::string &utf8, const std::string &scratch)
{
    spit(scratch + ".in", utf8);
    auto result = testsupport::runProgramCollecting(
        {"sh", "-c", "iconv -f UTF-8 -t " + charset + " < '" + scratch + ".in'"});
    EXPECT_EQ(result.exitCode, 0) << charset;
    return result.out;
}

// Every visible alert's title and message.
inline std::vector<std::pair<std::string, std::string>> visibleAlerts()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &d : UIDialogView::visibleDialogs())
        if (auto alert = std::dynamic_pointer_cast<UIAlertView>(d)) out.emplace_back(alert->title(), alert->message());
    return out;
}

inline void dismissAlerts()
{
    for (const auto &d : UIDialogView::visibleDialogs())
        if (auto alert = std::dynamic_pointer_cast<UIAlertView>(d)) alert->dismissWithClickedButtonIndexAnimated(0, false);
}

class TextViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        AppPreference::sharedAppPreference()->load();
    }
    void TearDown() override
    {
        platform::MainLoop::drain();
        dismissAlerts();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }

    void setPref(const char *key, std::optional<platform::PlistValue> value)
    {
        auto pref = AppPreference::sharedAppPreference();
        pref->setValueForKey(std::move(value), key);
        pref->save();
    }

    std::string docs(const std::string &name) const { return CommonUtils::getDocFolderPath() + "/" + name; }

    // A pane showing a local file of the documents folder.
    DetailViewControllerPtr paneFor(const std::string &path)
    {
        auto entry = std::make_shared<KQMetadata>();
        entry->path = path;
        entry->localPath = path;
        entry->name = std::filesystem::path(path).filename().string();
        entry->isLocalFile = true;
        entry->fileType = 6;
        auto pane = DetailViewController::initWithMetadata(entry);
        pane->view();
        return pane;
    }

    testsupport::ScopedContainer container;
};

} // namespace viewertest

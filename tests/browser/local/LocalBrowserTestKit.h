// What the local browser tests share: a fresh container with the built
// resources and a documents folder, the browser shown as the application
// shows it (iPhone: in a navigation controller; iPad: as the master pane of
// a split view beside a viewer pane double that records what it is asked),
// console transcripts, and waits on the browser's own state.
#pragma once

#include "browser/ViewerPane.h"
#include "browser/local/LocalFolderListViewController.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/Paths.h"
#include "platform/uikit/UIKit.h"
#include "tests/support/common/ConsoleScript.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"

#include "platform/dispatch/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

// Stands where the viewers' pane will: records the calls the browser makes.
class RecordingViewerPane : public ViewerPane {
public:
    UIViewControllerPtr viewController() override { return screen; }
    KQMetadataPtr metadata() const override { return shown; }
    void setFolderContents(std::shared_ptr<KQMetadataList> c) override { contents = std::move(c); }
    void setServerInfo(ServerInfoPtr) override {}
    void loadFile() override { log.push_back("load " + (shown ? shown->name : std::string())); }
    void reloadFileWithMetadata(const KQMetadataPtr &entry) override
    {
        shown = entry;
        log.push_back("reload " + entry->name);
    }
    void cleanContentView() override { log.push_back("clean"); }
    // As the real pane: cleared when the shown file, or a folder holding
    // it, is deleted.
    void localItemDeletedAtPath(const std::string &path) override
    {
        if (shown && (shown->path == path || shown->path.rfind(path + "/", 0) == 0))
            cleanContentView();
    }
    std::shared_ptr<UIPopoverController> masterPopoverController() const override { return nullptr; }

    UIViewControllerPtr screen = std::make_shared<UIViewController>();
    KQMetadataPtr shown;
    std::shared_ptr<KQMetadataList> contents;
    std::vector<std::string> log;
};

class LocalBrowserTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override
    {
        resetInterface();
        UIDevice::currentDevice().setUserInterfaceIdiom(GetParam());
        if (pad()) UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
        AppPreference::sharedAppPreference()->load();
        docs = CommonUtils::getDocFolderPath();
        ASSERT_FALSE(platform::fs::createDirectory(docs));
        platform::Delay::setScale(0);
        // Names sort as people read them (the POSIX locale orders by case).
        platform::Locale::setCurrentLocaleIdentifierForTesting("en_US");
        // Every tap reads a clock a second later than the last, so the iPad's
        // guard against double taps never drops a scripted tap.
        platform::Delay::setNowForTesting([] {
            static std::atomic<long> seconds{0};
            return double(seconds += 1);
        });
        ViewerPanes::install([this](const KQMetadataPtr &entry) {
            auto made = std::make_shared<RecordingViewerPane>();
            made->shown = entry;
            phonePanes.push_back(made);
            return made;
        });
    }
    void TearDown() override
    {
        // Listings and thumbnail jobs still running on the pool would
        // outlive the test (and the process's image library at exit).
        settle();
        ViewerPanes::install(nullptr);
        platform::Delay::setNowForTesting(nullptr);
        platform::Locale::setCurrentLocaleIdentifierForTesting(std::nullopt);
        platform::Delay::setScale(1);
        browser.reset();
        resetInterface();
    }
    static void resetInterface()
    {
        UIPopoverController::dismissAllWithoutCallbacks();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }
    // Waits until no block runs or waits on the pool, and the main queue has
    // taken what they handed it: every job started so far has ended.
    static bool settle()
    {
        const bool idle = platform::MainLoop::runUntil(
            [] {
                platform::MainLoop::drain();
                auto &pool = platform::dispatch::ThreadPool::shared();
                return pool.busyCount() == 0 && pool.pendingCount() == 0;
            },
            300);
        platform::MainLoop::drain();
        return idle;
    }

    // Shows a browser on the folder and waits for the listing of its first
    // display.
    void show(const std::string &folder)
    {
        browser = std::make_shared<LocalFolderListViewController>(UITableViewStyle::Plain);
        browser->setCurrentFolderPath(folder);
        nav = UINavigationController::create(browser);
        window = std::make_shared<UIWindow>();
        if (pad()) {
            split = std::make_shared<UISplitViewController>();
            pane = std::make_shared<RecordingViewerPane>();
            browser->setDetailViewController(pane);
            browser->setSplitViewController(split);
            split->setViewControllers({nav, pane->screen});
            window->setRootViewController(split);
        } else {
            window->setRootViewController(nav);
        }
        window->makeKeyAndVisible();
        waitListed(1);
    }
    // Waits until the browser finished this many listings in all.
    void waitListed(int count, const std::shared_ptr<LocalFolderListViewController> &which = nullptr)
    {
        auto b = which ? which : browser;
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return b->listingsFinished() >= count; }, 30));
    }
    // Lists again and waits for it.
    void relist()
    {
        int before = browser->listingsFinished();
        browser->reloadContent();
        waitListed(before + 1);
    }
    std::string write(const std::string &relative, const std::string &bytes = "x")
    {
        std::string path = docs + "/" + relative;
        platform::fs::createDirectory(platform::path::stringByDeletingLastPathComponent(path));
        EXPECT_FALSE(platform::fs::writeFileAtomically(path, bytes));
        return path;
    }
    std::string mkdir(const std::string &relative)
    {
        std::string path = docs + "/" + relative;
        EXPECT_FALSE(platform::fs::createDirectory(path));
        return path;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (auto &e : *browser->contents()) out.push_back(e->name);
        return out;
    }
    // Runs console commands; answers the transcript.
    std::string drive(const std::string &script) { return testsupport::driveConsole(script, &refused); }
    static bool has(const std::string &text, const std::string &line) { return testsupport::hasLine(text, line); }
    static bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    static bool exists(const std::string &path) { return platform::fs::existsAtPath(path); }
    // Runs a command line; answers its standard output.
    static std::string run(const std::string &command)
    {
        std::string out;
        FILE *pipe = ::popen(command.c_str(), "r");
        if (!pipe) return out;
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        ::pclose(pipe);
        return out;
    }

    testsupport::ScopedContainer container;
    std::string docs;
    std::shared_ptr<LocalFolderListViewController> browser;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<UISplitViewController> split;
    std::shared_ptr<RecordingViewerPane> pane;
    std::vector<std::shared_ptr<RecordingViewerPane>> phonePanes;
    std::shared_ptr<UIWindow> window;
    int refused = 0;
};

inline std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info)
{
    return info.param == UIUserInterfaceIdiom::Pad ? "iPad" : "iPhone";
}

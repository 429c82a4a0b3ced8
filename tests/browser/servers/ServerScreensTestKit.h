// What the server list, settings form and favourites tests share: a fresh
// container with the database open, the chosen idiom, the server list as
// the root (in a split view with a recording viewer pane on the iPad), the
// console, and a viewer pane that records what it was handed.
//
// Threads: the test's thread (the stand-in's main thread).
#pragma once

#include "browser/ViewerPane.h"
#include "browser/servers/ServerListViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIKit.h"
#include "tests/remote/testkit/RemoteTestKit.h"
#include "tests/support/common/ConsoleScript.h"
#include "util/ServerInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace serverstest {

// A viewer pane that shows nothing and records every call.
class RecordingPane : public ViewerPane {
public:
    explicit RecordingPane(KQMetadataPtr entry = nullptr) : entry_(std::move(entry)) {}
    UIViewControllerPtr viewController() override { return screen; }
    KQMetadataPtr metadata() const override { return entry_; }
    void setFolderContents(std::shared_ptr<KQMetadataList> contents) override { folderContents = std::move(contents); }
    void setServerInfo(ServerInfoPtr info) override
    {
        ++serverInfoCalls;
        serverInfo = std::move(info);
    }
    void loadFile() override { ++loads; }
    void reloadFileWithMetadata(const KQMetadataPtr &entry) override
    {
        entry_ = entry;
        ++loads;
    }
    void cleanContentView() override {}
    std::shared_ptr<UIPopoverController> masterPopoverController() const override { return popover; }

    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<KQMetadataList> folderContents;
    ServerInfoPtr serverInfo;
    int serverInfoCalls = 0;
    int loads = 0;
    std::shared_ptr<UIPopoverController> popover;

private:
    KQMetadataPtr entry_;
};

// Counts "SignedInNotification" while it lives.
class SignedInCounter {
public:
    SignedInCounter();
    ~SignedInCounter();
    int count = 0;

private:
    platform::ObserverToken token_;
};

class ServerScreensTest : public ::testing::TestWithParam<UIUserInterfaceIdiom> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool pad() const { return GetParam() == UIUserInterfaceIdiom::Pad; }

    // Stores a record of the FTP family (newest last stored).
    ServerInfoPtr storeServer(const std::string &name, const char *protocol, const std::string &password = "secret");
    // Makes the list (reading the store) and shows it as the root.
    void showList();
    std::shared_ptr<UINavigationController> nav() const { return nav_; }
    UIViewControllerPtr top() const { return nav_->topViewController(); }
    // Runs console commands; answers the transcript and counts refusals.
    std::string drive(const std::string &script) { return testsupport::driveConsole(script, &refused); }
    // The cell of a row of the list's table.
    UITableViewCellPtr cellAt(int section, int row);

    remotetest::RemoteTestHome home;
    remotetest::InstantDelays delays;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<ServerListViewController> list;
    std::shared_ptr<UISplitViewController> split;
    std::shared_ptr<RecordingPane> pane;
    // Panes the viewer maker made (iPhone).
    std::vector<std::shared_ptr<RecordingPane>> madePanes;
    int refused = 0;

private:
    std::shared_ptr<UINavigationController> nav_;
};

std::string idiomName(const ::testing::TestParamInfo<UIUserInterfaceIdiom> &info);

} // namespace serverstest

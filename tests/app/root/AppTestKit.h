// What the application delegate's tests share: a fresh container, a fresh
// interface on the chosen idiom, the built-in servers on free loopback
// ports, the promotions feed on a loopback address that refuses, and probes
// of the servers with the real curl, run off the main thread while the main
// loop keeps turning (the FTP server's sockets live on it).
#pragma once

#include "app/KQAppDelegate.h"
#include "app/MakerInfo.h"
#include "app/PasswordHelper.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/uikit/AppRatingPrompt.h"
#include "platform/uikit/UIKit.h"
#include "server/FtpServerService.h"
#include "server/NetworkHelper.h"
#include "server/StreamHttpServerService.h"
#include "tests/support/common/Network.h"
#include "tests/support/common/Programs.h"
#include "tests/support/common/ScopedContainer.h"
#include "util/AppPreference.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace apptest {

// The curl exit status for "could not connect".
inline constexpr int kCurlCouldNotConnect = 7;
// The curl exit status for a refused login.
inline constexpr int kCurlLoginDenied = 67;

// The whole content of a file (empty when it cannot be read).
inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs curl with the arguments on a worker thread, pumping the main loop
// until it ends; answers its result.
inline testsupport::ProgramResult curl(std::vector<std::string> args)
{
    args.insert(args.begin(), {"curl", "-s", "-S", "--max-time", "120"});
    auto future = std::async(std::launch::async, [args] { return testsupport::runProgramCollecting(args); });
    platform::MainLoop::runUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                 300.0);
    return future.get();
}

// Stores the tests' passcode "Secret-1" with its two questions; answers the
// store's error.
inline platform::OptError savePasscode()
{
    Password p;
    p.enablePassword = true;
    p.password = p.confirmPassword = "Secret-1";
    p.question1 = "First pet?";
    p.answer1 = "Rex";
    p.question2 = "Home town?";
    p.answer2 = "Oslo";
    return PasswordHelper().savePassword(p);
}

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { setUpApp(UIUserInterfaceIdiom::Phone); }
    void setUpApp(UIUserInterfaceIdiom idiom, UIDeviceOrientation orientation = UIDeviceOrientation::Portrait)
    {
        resetInterface();
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        UIDevice::currentDevice().setOrientation(orientation);
        AppPreference::sharedAppPreference()->load();
        AppPreference::sharedAppPreference()->setNeedLogin(false);
        streamPort = testsupport::freeTcpPort();
        ftpPort = testsupport::freeTcpPort();
        StreamHttpServerService::sharedHttpServerService()->setPort(streamPort);
        FtpServerService::sharedFtpServerService().setPortNumber(ftpPort);
        MakerInfo::shared().feedURL = "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json";
        AppRatingPrompt::shared().reset();
    }
    void TearDown() override
    {
        FtpServerService::sharedFtpServerService().stopServer();
        StreamHttpServerService::sharedHttpServerService()->stopServer();
        resetInterface();
        platform::MainLoop::drain();
        platform::Delay::setScale(1);
        MakerInfo::reset();
    }
    static void resetInterface()
    {
        UIPopoverController::dismissAllWithoutCallbacks();
        UIDialogView::dismissAllWithoutCallbacks();
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
    }
    // Makes the real delegate and launches it.
    std::shared_ptr<KQAppDelegate> launch()
    {
        auto &app = UIApplication::sharedApplication();
        auto delegate = std::dynamic_pointer_cast<KQAppDelegate>([] {
            KQAppDelegate::registerClass();
            return makeAppDelegate(KQAppDelegate::kClassName);
        }());
        app.setDelegate(delegate);
        EXPECT_TRUE(app.simulateLaunch());
        return delegate;
    }
    static void setPasscode() { savePasscode(); }
    std::string streamURL() const { return "http://127.0.0.1:" + std::to_string(streamPort) + "/"; }
    // Whether something answers HTTP on the streaming port.
    bool streamAnswers() const
    {
        auto r = curl({"-o", "/dev/null", "-w", "%{http_code}", streamURL()});
        return r.exitCode == 0 && !r.out.empty() && r.out != "000";
    }
    // Whether the built-in FTP server answers on its port: it greets and
    // refuses a wrong login. A refused connection and a time-out are both
    // no answer.
    bool ftpAnswers() const
    {
        auto r = curl({"-o", "/dev/null", "--user", "nobody:wrong", "ftp://127.0.0.1:" + std::to_string(ftpPort) + "/"});
        if (r.exitCode != kCurlLoginDenied) std::cerr << "ftp probe: " << r.exitCode << " " << r.err << "\n";
        return r.exitCode == kCurlLoginDenied;
    }

    testsupport::ScopedContainer container;
    uint16_t streamPort = 0;
    uint16_t ftpPort = 0;
};

} // namespace apptest

// A fresh interface, an instant Delay clock that records every wait, and a
// private container, for the interface helpers' tests.
#pragma once

#include "platform/dispatch/Delay.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/uikit/UIKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

// Each test starts and ends with the shared application, device and container reset, since these
// outlive the fixture object.
class UiHelpersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        // The process id and the test's name keep tests that run at the same time in separate
        // processes out of each other's folder.
        home = std::filesystem::temp_directory_path() /
               ("util-ui-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(home);
        platform::Container::shared().setHome(home.string());
        platform::Delay::setScale(0);
        platform::Delay::setObserver([this](double s) {
            // Waits can be reported from worker threads, so the list is guarded by a mutex.
            std::lock_guard lock(waitsMutex);
            waits.push_back(s);
        });
    }
    void TearDown() override
    {
        // Queued work runs first, while the folder and the observer it may use still exist.
        platform::MainLoop::drain();
        // The observer captures this fixture and must be removed before the fixture is destroyed.
        platform::Delay::setObserver({});
        platform::Delay::setScale(1);
        UIApplication::sharedApplication().reset();
        UIDevice::currentDevice().reset();
        platform::Container::shared().resetHome();
        platform::Container::shared().resetResourcesPath();
        std::filesystem::remove_all(home);
    }

    std::vector<double> recordedWaits()
    {
        // The copy is made under the lock, so callers can read it while workers go on recording.
        std::lock_guard lock(waitsMutex);
        return waits;
    }

    std::filesystem::path home;
    std::mutex waitsMutex;
    std::vector<double> waits;
};

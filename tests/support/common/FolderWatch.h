// Records every name that enters or leaves one folder (inotify), however
// briefly, so a test can tell each name a step made there: "+name" for one
// made or moved in, "-name" for one removed or moved out.
//
// Threads: the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

class FolderWatch {
public:
    explicit FolderWatch(const std::string &folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE), 0);
    }
    ~FolderWatch() { ::close(fd_); }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    // Everything seen since the watch began, in order.
    std::vector<std::string> events()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    events_.push_back(((event->mask & (IN_CREATE | IN_MOVED_TO)) ? "+" : "-") + std::string(event->name));
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events_;
    }

private:
    int fd_;
    std::vector<std::string> events_;
};

} // namespace testsupport

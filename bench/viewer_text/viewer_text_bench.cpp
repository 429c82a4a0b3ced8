// Opening a 50 MB Windows-1251 text in the viewer pane against iconv.
// Usage: viewer_text_bench [megabytes] [system-version]
// The pane reads with the encoding fixed to Windows-1251 (as a user who chose
// it); the plain text view is used before system 7, the code editor from 7 on.
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/StringFile.h"
#include "platform/uikit/UIKit.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "viewer/DetailViewController.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// User plus system CPU seconds of this process or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// Russian-looking words in Windows-1251 with spaces and CR LF line ends.
void writeFixture(const std::string &file, std::size_t bytes)
{
    std::ofstream out(file, std::ios::binary);
    std::string line;
    unsigned seed = 7;
    std::size_t written = 0;
    while (written < bytes) {
        line.clear();
        while (line.size() < 78) {
            seed = seed * 1103515245u + 12345u;
            int word = 2 + static_cast<int>((seed >> 16) % 9);
            for (int i = 0; i < word; ++i) {
                seed = seed * 1103515245u + 12345u;
                line.push_back(static_cast<char>(0xC0 + ((seed >> 16) % 64)));
            }
            line.push_back(' ');
        }
        line += "\r\n";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const std::string version = argc > 2 ? argv[2] : "6.1";
    auto home = platform::fs::createUniqueDirectory(platform::fs::systemTemporaryDirectory(), "viewer-text-bench-");
    if (!home) return 1;
    platform::Container::shared().setHome(*home);
    const std::string file = CommonUtils::getDocFolderPath() + "/cp1251.txt";
    writeFixture(file, megabytes * 1024 * 1024);

    // iconv in a child process, its output thrown away.
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        execlp("iconv", "iconv", "-f", "CP1251", "-t", "UTF-8", file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double iconvTime = seconds(start);
    const double iconvCpu = cpuSeconds(RUSAGE_CHILDREN);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);

    UIDevice::currentDevice().setSystemVersion(version);
    auto pref = AppPreference::sharedAppPreference();
    pref->load();
    pref->setValueForKey(platform::PlistValue(int64_t(0x0502)), "TEXT_VIEWER_SETTING_ENCODING");
    auto entry = std::make_shared<KQMetadata>();
    entry->path = entry->localPath = file;
    entry->name = "cp1251.txt";
    entry->isLocalFile = true;
    entry->fileType = 6;
    auto pane = DetailViewController::initWithMetadata(entry);
    pane->view();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    start = std::chrono::steady_clock::now();
    pane->showContentsOfFileWithContentsOffset(file, 0);
    const double openTime = seconds(start);
    const double openCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const bool shown = pane->textReaderView() && !pane->textReaderView()->text().empty();

    std::printf("file: %zu MB Windows-1251, system %s\n", megabytes, version.c_str());
    std::printf("iconv -f CP1251 -t UTF-8: %.3f s (cpu %.3f s), peak %ld MB (exit %d)\n", iconvTime, iconvCpu,
                children.ru_maxrss / 1024, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::printf("showContentsOfFile:       %.3f s (cpu %.3f s), peak %ld MB (text shown: %s)\n", openTime, openCpu,
                self.ru_maxrss / 1024, shown ? "yes" : "no");
    std::printf("ratio: %.2f x iconv (cpu %.2f x)\n", openTime / iconvTime, openCpu / iconvCpu);

    // Where the time goes: the strict read and decode into UTF-16 alone,
    // then a plain text view taking the decoded units.
    pane.reset();
    platform::MainLoop::drain();
    start = std::chrono::steady_clock::now();
    double cpuStart = cpuSeconds(RUSAGE_SELF);
    auto decoded = platform::text::utf16StringWithContentsOfFile(file, platform::text::encoding::WindowsCP1251);
    const double readTime = seconds(start);
    const double readCpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    auto plain = std::make_shared<UITextView>(CGRectMake(0, 0, 320, 480));
    start = std::chrono::steady_clock::now();
    cpuStart = cpuSeconds(RUSAGE_SELF);
    plain->setTextUnits(decoded ? std::move(*decoded) : std::u16string());
    const double setTextTime = seconds(start);
    const double setTextCpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    std::printf("  of which read and decode: %.3f s (cpu %.3f s); text view setTextUnits: %.3f s (cpu %.3f s)\n",
                readTime, readCpu, setTextTime, setTextCpu);
    pane.reset();
    platform::MainLoop::drain();
    std::filesystem::remove_all(*home);
    return shown ? 0 : 1;
}

// The real mordax process: commands on its standard input, the built-in FTP
// and streaming servers probed with curl between them, termination by
// signal and by the end of input, and the exit codes.
#include "AppTestKit.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "server/FtpAccount.h"
#include "tests/support/common/TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// mordax with a pipe on its standard input and one on its output.
class Mordax {
public:
    explicit Mordax(const std::vector<std::string> &args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            std::vector<std::string> argv{MORDAX_BINARY};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char *> raw;
            for (auto &a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Mordax()
    {
        closeInput();
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    // Sends a command and waits until the console has answered it (a marker
    // command after it is refused).
    bool command(const std::string &line)
    {
        const std::string marker = "mark-" + std::to_string(++marks_);
        const std::string text = line + "\n" + marker + "\n";
        if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
        return waitFor("unknown command \"" + marker + "\"");
    }
    bool waitFor(const std::string &text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
        }
        return true;
    }
    void closeInput()
    {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // Reads to the end of the output and reaps the process: its exit code,
    // -1 when a signal ended it.
    int wait()
    {
        while (readSome()) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string &output() const { return output_; }

private:
    bool readSome()
    {
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, 1000) < 0) return errno == EINTR;
        if (!(fd.revents & (POLLIN | POLLHUP))) return true;
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool reaped_ = false;
    int marks_ = 0;
    std::string output_;
};

bool answersHttp(uint16_t port)
{
    auto r = testsupport::runProgramCollecting(
        {"curl", "-s", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(port) + "/"});
    return r.exitCode == 0 && r.out != "000";
}

bool answersFtp(uint16_t port)
{
    auto r = testsupport::runProgramCollecting(
        {"curl", "-s", "--max-time", "60", "--user", "frank:pw", "ftp://127.0.0.1:" + std::to_string(port) + "/"});
    return r.exitCode != apptest::kCurlCouldNotConnect;
}

class MordaxProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The container's settings: the FTP server shares on the loopback
        // interface, with an account.
        AppPreference::sharedAppPreference()->load();
        AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue("lo"), kPrefFtpServerInterface);
        AppPreference::sharedAppPreference()->save();
        ASSERT_TRUE(FtpAccount::setAccount("frank", "pw"));
        streamPort = testsupport::freeTcpPort();
        ftpPort = testsupport::freeTcpPort();
    }
    std::vector<std::string> args() const
    {
        return {"--home", container.home(), "--resources", platform::Container::shared().resourcesPath(),
                "--ftp-port", std::to_string(ftpPort), "--stream-port", std::to_string(streamPort),
                "--feed-url", "http://127.0.0.1:" + std::to_string(testsupport::freeTcpPort()) + "/ads2/mordax.json"};
    }
    testsupport::ScopedContainer container;
    uint16_t streamPort = 0;
    uint16_t ftpPort = 0;
};

} // namespace

TEST_F(MordaxProcess, ServersFollowTheLifeCycleBetweenCommandsOnStandardInput)
{
    Mordax app(args());
    // The first screen is the server list; the FTP server starts from the
    // local browser behind its "Local" row.
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    EXPECT_TRUE(answersHttp(streamPort));
    EXPECT_FALSE(answersFtp(ftpPort));
    ASSERT_TRUE(app.command("tap 0.0")) << app.output();
    ASSERT_TRUE(app.waitFor("My Documents")) << app.output();

    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    EXPECT_TRUE(app.waitFor("The FTP server is running at ftp://127.0.0.1:" + std::to_string(ftpPort) + "/")) << app.output();
    EXPECT_TRUE(answersFtp(ftpPort));
    ASSERT_TRUE(app.command("alert Keep Running"));

    ASSERT_TRUE(app.command("bg"));
    EXPECT_FALSE(answersFtp(ftpPort));
    EXPECT_TRUE(answersHttp(streamPort));
    ASSERT_TRUE(app.command("expire"));
    EXPECT_FALSE(answersHttp(streamPort));
    ASSERT_TRUE(app.command("fg"));
    EXPECT_TRUE(answersHttp(streamPort));
    EXPECT_FALSE(answersFtp(ftpPort));

    app.closeInput(); // the end of input terminates
    EXPECT_EQ(app.wait(), 0) << app.output();
    EXPECT_FALSE(answersHttp(streamPort));
}

TEST_F(MordaxProcess, TheFtpServerAlertClosesWhenTheServerStops)
{
    Mordax app(args());
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    ASSERT_TRUE(app.command("tap 0.0")) << app.output();
    ASSERT_TRUE(app.waitFor("My Documents")) << app.output();
    const std::string running = "The FTP server is running at ftp://127.0.0.1:" + std::to_string(ftpPort) + "/";
    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    ASSERT_TRUE(app.waitFor(running)) << app.output();
    ASSERT_TRUE(answersFtp(ftpPort));

    // The alert is left open; the background stops the server.
    ASSERT_TRUE(app.command("bg"));
    ASSERT_TRUE(app.command("fg"));
    EXPECT_FALSE(answersFtp(ftpPort));
    const size_t back = app.output().size();
    ASSERT_TRUE(app.command("screen"));
    ASSERT_TRUE(app.command("alert Keep Running"));
    const std::string after = app.output().substr(back);
    EXPECT_EQ(after.find(running), std::string::npos) << after;
    EXPECT_NE(after.find("> alert Keep Running\n! "), std::string::npos) << after; // no alert to answer
    EXPECT_NE(after.find("My Documents"), std::string::npos) << after;

    // Started again, the alert's Stop still stops it.
    const size_t again = app.output().size();
    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    ASSERT_TRUE(app.command("screen")) << app.output();
    EXPECT_NE(app.output().find(running, again), std::string::npos) << app.output();
    EXPECT_TRUE(answersFtp(ftpPort));
    ASSERT_TRUE(app.command("alert Stop"));
    EXPECT_FALSE(answersFtp(ftpPort));

    app.closeInput();
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(MordaxProcess, SigintAndSigtermRunTheTerminationAndExitZero)
{
    for (int sig : {SIGINT, SIGTERM}) {
        Mordax app(args());
        ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
        ASSERT_TRUE(app.command("screen"));
        ASSERT_TRUE(answersHttp(streamPort));
        app.signal(sig);
        EXPECT_EQ(app.wait(), 0) << sig << "\n" << app.output();
        EXPECT_FALSE(answersHttp(streamPort));
    }
}

TEST_F(MordaxProcess, BadOptionsExitTwoAndARefusedScriptCommandExitsOne)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--ftp-port", "0"}, {"--ftp-port", "70000"}, {"--stream-port", "x"}, {"--stream-port"},
        {"--feed-url", "file:///etc/passwd"}, {"--help-url", "ftp://example.com/"}, {"--idiom", "android"},
        {"--no-such-option"}, {"--demo"}};
    for (const auto &options : bad) {
        auto argv = options;
        argv.insert(argv.begin(), MORDAX_BINARY);
        auto r = testsupport::runProgramCollecting(argv);
        EXPECT_EQ(r.exitCode, 2) << options[0] << "\n" << r.out << r.err;
    }
    testsupport::TempDir dir;
    const std::string script = dir.file("script.txt");
    std::ofstream(script) << "tap Nowhere\n";
    auto argv = args();
    argv.insert(argv.begin(), MORDAX_BINARY);
    argv.push_back("--script");
    argv.push_back(script);
    auto r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The local browser behind the server list's "Local" row lists the
    // manual copied at launch.
    std::ofstream(script) << "screen\ntap 0.0\nquit\n";
    r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Photo Library"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("User Manual"), std::string::npos) << r.out;
}

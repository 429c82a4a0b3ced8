// The real mordax process: commands on its standard input, the built-in FTP
// and streaming servers probed with curl between them, termination by
// signal and by the end of input, and the exit codes.
#include "AppTestKit.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/PropertyList.h"
#include "server/FtpAccount.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/FeedServer.h"
#include "tests/support/servers/PyFtpServer.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// mordax with a pipe on its standard input and one on its output; `env`
// holds "NAME=value" settings that replace those of this process.
class Mordax {
public:
    explicit Mordax(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        // Made before the fork: the child only calls what is safe there.
        std::vector<std::string> environment = env;
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (std::none_of(env.begin(), env.end(), [&](const std::string &v) { return v.rfind(name, 0) == 0; }))
                environment.push_back(entry);
        }
        std::vector<char *> rawEnvironment;
        for (auto &e : environment) rawEnvironment.push_back(e.data());
        rawEnvironment.push_back(nullptr);
        std::vector<std::string> argv{MORDAX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char *> raw;
        for (auto &a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execve(raw[0], raw.data(), rawEnvironment.data());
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
    // Sends a command and tells whether the console took it: it answered,
    // and refused nothing but the marker. A "waitfor" is taken only once
    // the screen shows its text.
    bool accepted(const std::string &line)
    {
        const size_t from = output_.size();
        if (!command(line)) return false;
        const std::string marker = "\n! unknown command \"mark-";
        for (auto at = output_.find("\n! ", from); at != std::string::npos; at = output_.find("\n! ", at + 1))
            if (output_.compare(at, marker.size(), marker) != 0) return false;
        return true;
    }
    bool waitFor(const std::string &text)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (output_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !readSome()) return false;
        }
        return true;
    }
    // Reads the output until done() holds (3 minutes at most); no command
    // is sent meanwhile. done() is asked again at least every pollMs.
    bool waitUntil(const std::function<bool()> &done, int pollMs = 1000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !readSome(pollMs)) return false;
        }
        return true;
    }
    // Leaves the console without a command for the time, reading what it
    // prints meanwhile.
    void idleFor(double seconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                            std::chrono::duration<double>(seconds));
        waitUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }
    void closeInput()
    {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // Sends a line without waiting for anything (for "quit").
    bool send(const std::string &line)
    {
        const std::string text = line + "\n";
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    pid_t pid() const { return pid_; }
    // Reads to the end of the output and reaps the process: its exit code,
    // -1 when a signal ended it.
    // Reads the output until the program ends and answers its exit status;
    // none when it still runs after the limit (the destructor kills it).
    std::optional<int> waitAtMost(std::chrono::seconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome()) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        }
        return wait();
    }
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
    bool readSome(int pollMs = 1000)
    {
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, pollMs) < 0) return errno == EINTR;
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

// curl against the built-in FTP server's root with the account frank.
testsupport::ProgramResult listFtp(uint16_t port, const std::string &password = "pw")
{
    return testsupport::runProgramCollecting(
        {"curl", "-s", "-S", "--max-time", "60", "--user", "frank:" + password, "ftp://127.0.0.1:" + std::to_string(port) + "/"});
}

// Whether the built-in FTP server answers: it lists the documents folder
// (which holds the manual) to the right password. A refused connection and
// a time-out are both no answer.
bool answersFtp(uint16_t port)
{
    auto r = listFtp(port);
    return r.exitCode == 0 && r.out.find("User Manual") != std::string::npos;
}

// Whether the console refused a command other than the markers.
bool refusedACommand(const std::string &output)
{
    const std::string marker = "\n! unknown command \"mark-";
    for (auto at = output.find("\n! "); at != std::string::npos; at = output.find("\n! ", at + 1))
        if (output.compare(at, marker.size(), marker) != 0) return true;
    return false;
}


// The rows of the transfer queue in the container's database, as "type
// status name" lines.
std::vector<std::string> queueRows(const std::string &home)
{
    std::vector<std::string> out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2((home + "/Documents/.myDoc/db/db.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT transmission_type, transmission_status, source_filename FROM transmission_info_2",
                               -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out.push_back(std::to_string(sqlite3_column_int(stmt, 0)) + " " + std::to_string(sqlite3_column_int(stmt, 1)) +
                              " " + reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// The staging items below a folder: "." + a name + ".tmp-" + 32 hex digits
// (the container's mark, then a random part), written out here rather than
// taken from the code under test.
std::vector<std::string> stagedBelow(const std::string &root)
{
    static const std::regex staged(R"(\..*\.tmp-[0-9a-f]{32})");
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (std::regex_match(it->path().filename().string(), staged)) found.push_back(it->path().string());
    return found;
}

// Ends the application with `end` (a quit or a signal) and answers the
// seconds until the process was gone, printed as a measurement; the exit
// status must be 0.
// The environment of a program whose quit is timed: the end of the process
// would wait far longer for work that did not stop than secondsToEnd waits
// for the end.
const std::vector<std::string> kLongQuitGrace = {"MORDAX_QUIT_GRACE_SECONDS=600"};

// Ends the program with end() and waits for it to exit with status 0. Run
// with kLongQuitGrace, a program that ends at all within the guard stopped
// its work instead of waiting for it (the guard must lie below the time the
// work would take); the seconds are logged.
void secondsToEnd(Mordax &app, const std::function<void()> &end, const std::string &what,
                  std::chrono::seconds guard = std::chrono::minutes(3))
{
    const auto start = std::chrono::steady_clock::now();
    end();
    const std::optional<int> status = app.waitAtMost(guard);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ measure  ] " << what << ": the process ended " << seconds << " s after the quit\n";
    EXPECT_TRUE(status.has_value()) << what << ": still running, waiting for its work\n" << app.output();
    EXPECT_EQ(status, std::optional<int>(0)) << what << "\n" << app.output();
}

// The console commands that add a server of the peer through the form and
// open it from the server list.
std::vector<std::string> addAndOpenServer(const testsupport::PyFtpServer &peer)
{
    return {"button Add New Server", "type HOST:PORT " + peer.address(), "type #-4 " + peer.user(),
            "type #-5 " + peer.password(), "button Save", "waitfor [FTP Servers]", "tap 1.0"};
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
    ASSERT_TRUE(app.accepted("waitfor My Documents")) << app.output();

    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    EXPECT_TRUE(app.accepted("waitfor The FTP server is running at ftp://127.0.0.1:" + std::to_string(ftpPort) + "/"))
        << app.output();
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
    ASSERT_TRUE(app.accepted("waitfor My Documents")) << app.output();
    const std::string running = "The FTP server is running at ftp://127.0.0.1:" + std::to_string(ftpPort) + "/";
    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    ASSERT_TRUE(app.accepted("waitfor " + running)) << app.output();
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
    ASSERT_TRUE(app.command("button <transfer_bar.png>")) << app.output();
    ASSERT_TRUE(app.accepted("waitfor " + running)) << app.output();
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
    // A home that cannot be made is no place to run: said, and exit 2.
    {
        auto r = testsupport::runProgramCollecting({MORDAX_BINARY, "--home", "/proc/nope", "--script", "/dev/null"});
        EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_NE(r.err.find("--home /proc/nope cannot be used"), std::string::npos) << r.err;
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
    std::ofstream(script) << "screen\ntap 0.0\nwaitfor User Manual\nquit\n";
    r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Photo Library"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("User Manual"), std::string::npos) << r.out;
}

TEST_F(MordaxProcess, TheServersAnswerWhileTheConsoleWaitsForItsNextCommand)
{
    testsupport::PyFtpServer peer;
    std::string song;
    for (int i = 0; i < 64 * 1024; ++i) song += char((i * 7) % 256);
    peer.folder().write("song.mp3", song);
    AppPreference::sharedAppPreference()->setValueForKey(platform::PlistValue(true), kPrefEnableMediaStreaming);
    AppPreference::sharedAppPreference()->save();

    Mordax app(args());
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    // The FTP server on from the local browser; then a remote song played
    // through the streaming server.
    for (const std::string &line : std::vector<std::string>{"tap 0.0", "waitfor My Documents", "button <transfer_bar.png>",
                                                            "waitfor The FTP server is running", "alert Keep Running", "back"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    for (const auto &line : addAndOpenServer(peer)) ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    ASSERT_TRUE(app.command("waitfor song.mp3 60")) << app.output();
    ASSERT_TRUE(app.command("tap song.mp3")) << app.output();
    EXPECT_FALSE(refusedACommand(app.output())) << app.output();

    // Nothing typed from here on, standard input open.
    app.idleFor(10);
    auto listing = listFtp(ftpPort);
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("User Manual"), std::string::npos) << listing.out;
    EXPECT_EQ(listFtp(ftpPort, "wrong").exitCode, apptest::kCurlLoginDenied);
    auto range = testsupport::runProgramCollecting({"curl", "-s", "-S", "--max-time", "60", "-r", "1000-1099",
                                                    "http://127.0.0.1:" + std::to_string(streamPort) + "/song.mp3"});
    EXPECT_EQ(range.exitCode, 0) << range.err;
    EXPECT_EQ(range.out, song.substr(1000, 100));

    app.closeInput();
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(MordaxProcess, ADownloadQueuedOnTheConsoleCompletesWhileNoCommandIsTyped)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 64 * 1024;
    testsupport::PyFtpServer peer(options);
    std::string contents;
    for (int i = 0; contents.size() < 192 * 1024; ++i) contents += "line " + std::to_string(i) + " of the report\n";
    peer.folder().write("report.txt", contents);

    Mordax app(args());
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    for (const auto &line : addAndOpenServer(peer)) ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    for (const std::string &line : std::vector<std::string>{"waitfor report.txt 60", "button Edit", "tap report.txt",
                                                            "button Copy to", "tap Local", "button Save"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    EXPECT_FALSE(refusedACommand(app.output())) << app.output();

    // No command until the queue says the download finished.
    const std::string copy = container.home() + "/Documents/report.txt";
    EXPECT_TRUE(app.waitUntil([&] { return queueRows(container.home()) == std::vector<std::string>{"2 1 report.txt"}; }))
        << testing::PrintToString(queueRows(container.home()));
    EXPECT_EQ(apptest::readAll(copy), contents);
    const auto before = app.output().size();
    ASSERT_TRUE(app.command("screen")) << app.output();
    const std::string screen = app.output().substr(before);
    const auto recent = screen.find("[Recent Downloads]");
    ASSERT_NE(recent, std::string::npos) << screen;
    EXPECT_NE(screen.find("report.txt", recent), std::string::npos) << screen;

    app.closeInput();
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(MordaxProcess, AtATerminalTheScreenFollowsWhatArrivesWithoutACommand)
{
    // pack.zip in the documents folder before the start.
    const std::string docs = container.home() + "/Documents";
    fs::create_directories(docs);
    std::ofstream(docs + "/pack.zip", std::ios::binary) << "PK\x05\x06" << std::string(18, '\0');

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<std::string> argv{MORDAX_BINARY};
        for (auto &a : args()) argv.push_back(a);
        std::vector<char *> raw;
        for (auto &a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    std::string output;
    auto waitForText = [&](const std::string &text, size_t from) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (output.find(text, from) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 1000) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    };
    auto type = [&](const std::string &line) {
        const std::string text = line + "\n";
        return ::write(master, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    EXPECT_TRUE(waitForText("Photo Library", 0)) << output;
    ASSERT_TRUE(type("tap 0.0"));
    EXPECT_TRUE(waitForText("pack.zip", 0)) << output;
    const size_t tapped = output.size();
    ASSERT_TRUE(type("tap pack.zip"));
    // The question shows with no other command typed.
    EXPECT_TRUE(waitForText("== Alert: Unarchive ==", tapped)) << output;
    EXPECT_TRUE(waitForText("Would you unarchive pack.zip?", tapped)) << output;
    ASSERT_TRUE(type("alert Cancel"));
    ASSERT_TRUE(type("quit"));
    int status = 0;
    for (char buf[4096]; ::read(master, buf, sizeof buf) > 0;) {
    }
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
}

TEST_F(MordaxProcess, TypeNamesRowsAndStoresTheFtpServerAccountTypedInSettings)
{
    FtpAccount::clearAccount();
    testsupport::TempDir dir;
    const std::string script = dir.file("script.txt");
    // The server form's rows by number; then the FTP server's rows at the
    // bottom of Settings, below the iPhone's screen.
    std::ofstream(script) << "waitfor Photo Library\n"
                             "button Add New Server\n"
                             "type 0.0 Office\n"
                             "type 0.1 ftp.example.org:2100\n"
                             "screen\n"
                             "back\n"
                             "button <settings_bar.png>\n"
                             "type 3.0 helen\n"
                             "return 3.0\n"
                             "type 3.1 s3cret\n"
                             "return 3.1\n"
                             "screen\n";
    auto argv = args();
    argv.insert(argv.begin(), MORDAX_BINARY);
    argv.push_back("--script");
    argv.push_back(script);
    auto r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("0.0  Display Name  [Optional: Office]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0.1  FTP Server  [HOST:PORT: ftp.example.org:2100]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3.1  Password  [Set: ]"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << "the password is never echoed\n" << r.out;
    AppPreference::sharedAppPreference()->load();
    EXPECT_EQ(FtpAccount::userName(), "helen");
    EXPECT_TRUE(FtpAccount::verify("helen", "s3cret"));

    // A field that is not there is refused with the reason, and the script
    // exits 1.
    std::ofstream(script) << "waitfor Photo Library\n"
                             "button Add New Server\n"
                             "type 0.2 nothing\n";
    r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("! no field \"0.2\" here"), std::string::npos) << r.out;
}

namespace {

// Python's ftplib against the built-in server with the account frank: "noop"
// logs in and prints the answer to NOOP; "close" and "reset" start a
// download, read once and close the data connection (with "reset" as a
// reset: SO_LINGER 0), then leave.
const char *const kFtplibClient = R"(
import ftplib, socket, struct, sys
mode, port, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ftp = ftplib.FTP()
ftp.connect('127.0.0.1', port, timeout=60)
ftp.login('frank', 'pw')
if mode == 'noop':
    print(ftp.voidcmd('NOOP'))
    ftp.quit()
else:
    data = ftp.transfercmd('RETR ' + name)
    data.recv(1)
    if mode == 'reset':
        data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    data.close()
    ftp.close()
)";

testsupport::ProgramResult ftplib(const std::string &mode, uint16_t port, const std::string &name = "")
{
    return testsupport::runProgramCollecting({"/usr/bin/python3", "-c", kFtplibClient, mode, std::to_string(port), name});
}

// Resident memory of a process in KiB (0 when it cannot be read).
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Whether the side of a loopback connection that listens on serverPort has
// let go of the connection with the client at clientPort: its socket is no
// longer established (or gone). A server that closes a connection whose
// peer reads nothing queues its FIN behind the unread data, so the client
// itself may not hear of the close for minutes.
bool serverLetGo(uint16_t serverPort, uint16_t clientPort)
{
    std::ifstream table("/proc/net/tcp");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X ", serverPort, clientPort);
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        const auto at = line.find(wanted);
        if (at != std::string::npos)
            return line.compare(at + std::strlen(wanted), 2, "01") != 0; // 01: established
    }
    return true;
}

// A connection to 127.0.0.1:port that reads replies with a safety limit.
class LineClient {
public:
    explicit LineClient(uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LineClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    uint16_t localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        return ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0 ? ntohs(address.sin_port) : 0;
    }
    // Reads until text has arrived; false on a close or after 60 s.
    bool waitFor(const std::string &text)
    {
        while (received_.find(text) == std::string::npos) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 60'000) <= 0) return false;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            received_.append(buf, size_t(n));
        }
        received_.erase(0, received_.find(text) + text.size());
        return true;
    }
    bool send(const std::string &line)
    {
        const std::string text = line + "\r\n";
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

private:
    int fd_ = -1;
    std::string received_;
};

} // namespace

TEST_F(MordaxProcess, ClientsThatCancelADownloadEndOnlyThatTransfer)
{
    const std::string big = container.home() + "/Documents/big30.bin";
    {
        std::ofstream out(big, std::ios::binary);
        std::string block(1 << 20, 'b');
        for (int i = 0; i < 30; ++i) out << block;
    }
    Mordax app(args());
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    for (const std::string &line : std::vector<std::string>{"tap 0.0", "waitfor My Documents", "button <transfer_bar.png>",
                                                            "waitfor The FTP server is running", "alert Keep Running"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();

    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftpPort) + "/big30.bin";
    const std::vector<std::pair<std::string, std::function<void()>>> cancels = {
        {"curl range", [&] { testsupport::runProgramCollecting({"curl", "-s", "--max-time", "60", "--user", "frank:pw", "-r", "0-99", "-o", "/dev/null", url}); }},
        {"ftplib close after one read", [&] { ftplib("close", ftpPort, "big30.bin"); }},
        {"data connection reset", [&] { ftplib("reset", ftpPort, "big30.bin"); }},
    };
    for (const auto &[name, cancel] : cancels) {
        for (int round = 0; round < 3; ++round) cancel();
        auto noop = ftplib("noop", ftpPort);
        EXPECT_EQ(noop.exitCode, 0) << name << "\n" << noop.err << app.output();
        EXPECT_NE(noop.out.find("200 NOOP command successful."), std::string::npos) << name << "\n" << noop.out;
    }
    ASSERT_TRUE(app.send("quit"));
    EXPECT_EQ(app.wait(), 0) << app.output();
}

// A client that sends commands and never reads a reply: the server stops
// taking its commands once their replies pile up, and closes it when they
// stay unread, so it cannot send the 20 MB it tries to; the process stays
// small meanwhile and another client is answered throughout. The close is
// read from the system's table of connections, since the client hears of
// it only once it reads. The client's send buffer is small, so what it has
// sent is what the server took. The sanitizer keeps freed memory in a
// quarantine that counts as resident; the child's is kept small, so what
// is measured is what the process holds.
TEST_F(MordaxProcess, AClientThatNeverReadsItsRepliesCannotGrowTheProcess)
{
    const char *inherited = std::getenv("ASAN_OPTIONS");
    Mordax app(args(), {"ASAN_OPTIONS=" + std::string(inherited ? inherited : "") +
                        ":quarantine_size_mb=8:thread_local_quarantine_size_kb=256"});
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    for (const std::string &line : std::vector<std::string>{"tap 0.0", "waitfor My Documents", "button <transfer_bar.png>",
                                                            "waitfor The FTP server is running", "alert Keep Running"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    LineClient other(ftpPort);
    ASSERT_TRUE(other.waitFor("220 "));
    ASSERT_TRUE(other.send("USER frank") && other.send("PASS pw") && other.waitFor("230 "));
    auto otherAnswers = [&] { return other.send("NOOP") && other.waitFor("200 NOOP command successful.\r\n"); };
    ASSERT_TRUE(otherAnswers());
    const long before = residentKiB(app.pid());
    ASSERT_GT(before, 0);

    // Commands without login, their replies never read.
    LineClient flooder(ftpPort);
    ASSERT_GE(flooder.fd(), 0);
    ASSERT_FALSE(serverLetGo(ftpPort, flooder.localPort()));
    const int small = 4096;
    ::setsockopt(flooder.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // What is sent is then what the server took, within 64 KB.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(flooder.fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    ::fcntl(flooder.fd(), F_SETFL, ::fcntl(flooder.fd(), F_GETFL) | O_NONBLOCK);
    std::string lines;
    for (int i = 0; i < 2048; ++i) lines += i % 2 ? "NOOP\r\n" : "FEAT\r\n";
    const std::size_t flood = 20u << 20;
    const long growthLimit = 50 * 1024;
    std::size_t sent = 0;
    std::size_t nextLook = 0;
    bool closed = false;
    long peak = before;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    // Until it is all sent or the server closed the connection; a process
    // past the limit has already failed. While the server takes nothing,
    // the other client is asked once a second.
    while (sent < flood && peak - before < growthLimit && std::chrono::steady_clock::now() < giveUp) {
        ssize_t n = ::send(flooder.fd(), lines.data(), lines.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            if (sent >= nextLook) {
                nextLook += 1u << 20;
                ASSERT_TRUE(otherAnswers()) << sent;
                peak = std::max(peak, residentKiB(app.pid()));
            }
            continue;
        }
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || serverLetGo(ftpPort, flooder.localPort())) {
            closed = true;
            break;
        }
        pollfd writable{flooder.fd(), POLLOUT, 0};
        ::poll(&writable, 1, 1000);
        ASSERT_TRUE(otherAnswers()) << sent;
        peak = std::max(peak, residentKiB(app.pid()));
    }
    peak = std::max(peak, residentKiB(app.pid()));
    std::cout << "flood: " << sent << " bytes sent" << (closed ? " until the server closed the connection" : "")
              << ", resident " << before / 1024 << " MB before, " << peak / 1024 << " MB at most\n";
    EXPECT_LT(peak - before, growthLimit) << sent << " bytes sent";
    if (peak - before < growthLimit) {
        EXPECT_TRUE(closed || sent >= flood) << "the server neither took the commands nor closed the connection\n"
                                        << app.output();
    }
    ASSERT_TRUE(otherAnswers());
    ASSERT_TRUE(app.send("quit"));
    EXPECT_EQ(app.wait(), 0) << app.output();
}

TEST_F(MordaxProcess, TheBrowsersOfALockedContainerOpenBehindTheLock)
{
    ASSERT_FALSE(apptest::savePasscode());
    testsupport::TempDir dir;
    const std::string script = dir.file("script.txt");
    std::ofstream(script) << "waitfor == Locked ==\n"
                             "type #-2 Secret-1\n"
                             "return #-2\n"
                             "waitfor Photo Library\n";
    auto argv = args();
    argv.insert(argv.begin(), MORDAX_BINARY);
    argv.push_back("--browsers");
    argv.push_back("--script");
    argv.push_back(script);
    auto r = testsupport::runProgramCollecting(argv);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Nothing of the browsers shows before the passcode; after it they do.
    const size_t typed = r.out.find("> type #-2");
    ASSERT_NE(typed, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(0, typed).find("== Locked =="), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, typed).find("Photo Library"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Photo Library", typed), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Secret-1"), std::string::npos) << r.out;
}

// A quit is quick whatever runs in the background: an extraction, a
// throttled download and a fetch from a promotions host that never answers
// each stop at their next block and leave nothing half written under a real
// name; the process ends without waiting for them (its end would wait 600 s
// for work that did not stop).
TEST_F(MordaxProcess, QuitDuringALargeUnarchiveEndsAtOnceAndKeepsNoCutOffEntry)
{
    // About 1.9 GB of zeros in a small archive: its extraction runs long
    // after the quit would come.
    testsupport::TempDir scratch;
    const std::string docs = container.home() + "/Documents";
    const std::string pack = "cd '" + scratch.path() + "' && truncate -s 1900M zeros.bin && zip -q -1 '" + docs +
                             "/big.zip' zeros.bin && rm zeros.bin";
    ASSERT_EQ(std::system(pack.c_str()), 0);

    Mordax app(args(), kLongQuitGrace);
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    for (const std::string &line : std::vector<std::string>{"tap 0.0", "waitfor big.zip", "tap big.zip", "alert Unarchive"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    ASSERT_TRUE(app.waitUntil([&] { return !stagedBelow(docs + "/big").empty(); }, 10)) << app.output();

    secondsToEnd(app, [&] { app.send("quit"); }, "unarchive");
    EXPECT_FALSE(fs::exists(docs + "/big/zeros.bin")) << "the extraction ended before the quit";
    EXPECT_EQ(stagedBelow(docs), std::vector<std::string>{});
}

TEST_F(MordaxProcess, QuitDuringAThrottledDownloadEndsAtOnceAndTheRowWaitsForTheNextStart)
{
    testsupport::PyFtpOptions options;
    options.throttleBytesPerSecond = 32 * 1024;
    testsupport::PyFtpServer peer(options);
    peer.folder().write("big.bin", std::string(4 << 20, 'x'));

    Mordax app(args(), kLongQuitGrace);
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    for (const auto &line : addAndOpenServer(peer)) ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    for (const std::string &line : std::vector<std::string>{"waitfor big.bin 60", "button Edit", "tap big.bin",
                                                            "button Copy to", "tap Local", "button Save"})
        ASSERT_TRUE(app.command(line)) << line << "\n" << app.output();
    // Transferring, the server sending the file.
    ASSERT_TRUE(app.waitUntil(
        [&] {
            return queueRows(container.home()) == std::vector<std::string>{"2 3 big.bin"} && peer.countCommands("RETR") > 0;
        },
        10))
        << testing::PrintToString(queueRows(container.home()));

    secondsToEnd(app, [&] { app.send("quit"); }, "throttled download");
    EXPECT_EQ(queueRows(container.home()), std::vector<std::string>{"2 2 big.bin"});
    EXPECT_FALSE(fs::exists(container.home() + "/Documents/big.bin"));
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(container.home() + "/tmp/Mordax Free", ec) || ec) << "a staged download is left";
}

TEST_F(MordaxProcess, QuitWhileThePromotionsHostNeverAnswersEndsAtOnce)
{
    testsupport::TempDir served;
    testsupport::FeedServerOptions options;
    options.hangs = {"/ads2/mordax.json"};
    testsupport::FeedServer feed(served.path(), options);
    auto arguments = args();
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--feed-url") arguments[i + 1] = feed.baseURL() + "/ads2/mordax.json";

    Mordax app(arguments, kLongQuitGrace);
    ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
    ASSERT_TRUE(feed.waitForRequests("/ads2/mordax.json", 1));
    // The fetch gives up by itself after 60 s: a process still running after
    // 30 s waits for it instead of having stopped it.
    secondsToEnd(app, [&] { app.send("quit"); }, "silent promotions host", std::chrono::seconds(30));
}

TEST_F(MordaxProcess, SigtermDuringWaitforEndsItAtOnceAndExitsZero)
{
    for (const char *wait : {"waitfor a text no screen shows 600", "wait 600"}) {
        Mordax app(args(), kLongQuitGrace);
        ASSERT_TRUE(app.waitFor("Photo Library")) << app.output();
        ASSERT_TRUE(app.command("screen"));
        app.send(wait);
        // The console shows the command as it starts it.
        ASSERT_TRUE(app.waitFor(std::string("> ") + wait)) << app.output();
        secondsToEnd(app, [&] { app.signal(SIGTERM); }, wait);
        EXPECT_FALSE(refusedACommand(app.output())) << app.output();
    }
}

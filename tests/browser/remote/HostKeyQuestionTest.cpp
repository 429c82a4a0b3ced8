/*
 * Checks how the app asks about an SFTP server's key and what ends up in the known hosts file. The
 * browser tests start a local peer, clear that file, install the alert as the question and open a
 * browser, then follow the connection to a listing or an error. The last two tests call the
 * question directly, on the main thread and on a worker, to pin down when it refuses by itself.
 */
#include "RemoteBrowserTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "remote/KnownHosts.h"
#include "util/ServerInfoService.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace browsertest;
using remotetest::PeerKind;

namespace {

// A missing file reads as empty text, so "nothing recorded" holds whether or not the file was
// created.
std::string knownHostsText()
{
    return platform::fs::readFile(KnownHosts::filePath()).value_or("");
}

class HostKeyQuestionTest : public RemoteBrowserTest {
protected:
    // An SFTP peer whose key this device has not seen.
    void startUnknownSshd()
    {
        startPeer(PeerKind::Sftp);
        // Removed after the peer has started, so nothing its start may have recorded makes the key
        // a known one.
        ASSERT_FALSE(platform::fs::removeItem(KnownHosts::filePath()));
        HostKeyAlertQuestion::install();
    }
    // Host and port, key type and fingerprint, each on its own line. The wording ahead of them is
    // left open.
    std::string expectedMessageTail() const
    {
        return "\n\n127.0.0.1:" + std::to_string(peer->sshd->port()) + "\nssh-ed25519\n" +
               peer->sshd->hostKeyFingerprint();
    }
};

TEST_P(HostKeyQuestionTest, FirstSeenKeyIsShownAndTrustListsAndRecordsIt)
{
    startUnknownSshd();
    peer->folder->write("seen.txt", "x");
    auto browser = openBrowser();
    auto question = waitAlert("Unknown Server Key");
    ASSERT_TRUE(question);
    const std::string message = question->message();
    // Without this, the subtraction below would wrap round for a shorter message and substr would
    // throw.
    ASSERT_GE(message.size(), expectedMessageTail().size());
    EXPECT_EQ(message.substr(message.size() - expectedMessageTail().size()), expectedMessageTail());
    EXPECT_EQ(question->shownButtonTitles(), (std::vector<std::string>{"Cancel", "Trust"}));
    tap(question, "Trust");
    ASSERT_TRUE(waitListed(browser));
    EXPECT_EQ(names(browser->contents()), std::vector<std::string>{"seen.txt"});
    EXPECT_EQ(knownHostsText(), peer->sshd->knownHostsLine() + "\n");
    // The known hosts format puts the host in brackets when a port follows. Searching backwards
    // from position 0 matches only at the start of the text.
    EXPECT_EQ(knownHostsText().rfind("[127.0.0.1]:" + std::to_string(peer->sshd->port()) + " ssh-ed25519 ", 0), 0u);
}

TEST_P(HostKeyQuestionTest, CancelRecordsNothingAndEndsInTheErrorAlert)
{
    startUnknownSshd();
    auto browser = openBrowser();
    tap(waitAlert("Unknown Server Key"), "Cancel");
    ASSERT_TRUE(waitListed(browser));
    auto error = waitAlert("Error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message().rfind("Connection failed with the error:\n", 0), 0u) << error->message();
    EXPECT_EQ(knownHostsText(), "");
    EXPECT_TRUE(browser->contents().empty());
}

TEST_P(HostKeyQuestionTest, ChangedKeyIsRefusedWithoutAQuestion)
{
    startUnknownSshd();
    // The file was just removed, so this line, with a different key for the peer, is its only
    // entry.
    std::ofstream(KnownHosts::filePath()) << peer->sshd->otherKnownHostsLine() << "\n";
    std::vector<std::string> titles;
    auto browser = openBrowser();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            // Looks at the top dialog on each pass while the listing runs, so a question that came
            // and went would still be counted.
            if (auto top = UIDialogView::topDialog())
                titles.push_back(top->title());
            return !browser->isListing();
        },
        60));
    ASSERT_TRUE(waitAlert("Error"));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Unknown Server Key"), 0);
    EXPECT_EQ(knownHostsText(), peer->sshd->otherKnownHostsLine() + "\n");
}

TEST_P(HostKeyQuestionTest, AskedOnTheMainThreadItRefusesAtOnce)
{
    HostKeyAlertQuestion question;
    HostKeyInfo key{"127.0.0.1", 2222, "ssh-ed25519", "AAAA", "SHA256:abc"};
    // The main thread has to show the alert, so waiting here for its answer would block for good;
    // the question returns false instead.
    EXPECT_FALSE(question.trustNewHostKey(key));
    // Runs whatever was queued, so that an alert put off until later would be found by the next
    // check.
    platform::MainLoop::drain();
    EXPECT_EQ(UIDialogView::topDialog(), nullptr);
}

TEST_P(HostKeyQuestionTest, AnAlertClosedWithoutATapRefuses)
{
    HostKeyAlertQuestion question;
    // -1 means no answer yet; the worker's bool turns it into 0 or 1.
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        answer = question.trustNewHostKey(HostKeyInfo{"127.0.0.1", 2222, "ssh-ed25519", "AAAA", "SHA256:abc"});
    });
    auto alert = waitAlert("Unknown Server Key");
    ASSERT_TRUE(alert);
    // The test lets go of its own reference, so that it does not keep the alert alive past its
    // dismissal.
    alert.reset();
    UIDialogView::dismissAllWithoutCallbacks();
    // The main loop keeps running until the worker has its answer; joining first would stop the
    // loop while the worker might still need it.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return answer != -1; }, 60));
    worker.join();
    EXPECT_EQ(answer, 0);
}

INSTANTIATE_TEST_SUITE_P(Idioms, HostKeyQuestionTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace

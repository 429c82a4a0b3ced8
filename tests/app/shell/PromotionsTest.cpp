// The promotions feed against feed_server.py: when it fetches (calls 1, 6
// and 12, counted by requests), the merge table, what a failed fetch leaves
// (404, 500, a hung server, oversized bodies, a redirect to file:, a top
// level that is not an array), https with the test CA, hostile image names,
// and the promotion screens: the alert's buttons, Learn More 1 s later (the
// injectable delay) or once the full-screen screen is gone, the list.
#include "app/ADListViewController.h"
#include "app/ADService.h"
#include "app/ADViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/UIStoryboard.h"
#include "remote/FtpWrapper.h"
#include "remote/HttpFetch.h"
#include "tests/app/shell/ShellTestKit.h"
#include "tests/support/common/TempDir.h"
#include "tests/support/servers/FeedServer.h"
#include "tests/support/servers/TestCertificates.h"
#include "tests/util/model/StoreTestSupport.h"
#include "util/CommonUtils.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <thread>

namespace shelltest {
namespace {

namespace fs = std::filesystem;
using testsupport::FeedServer;
using testsupport::FeedServerOptions;

// The server answers this path from the file that writeFeed puts at ads2/mordax.json under root_,
// so the two spellings have to change together.
constexpr const char *kFeedPath = "/ads2/mordax.json";

nlohmann::json ad(int64_t id, int64_t version, int64_t type, const std::string &image = "", const std::string &link = "")
{
    return {{"adid", id},        {"link", link.empty() ? "https://apps.mordax.example/" + std::to_string(id) : link},
            {"version", version}, {"adtype", type},
            {"title", "Title " + std::to_string(id)},
            {"message", "Message " + std::to_string(id)},
            {"imagename", image}};
}

// A list promotion (type 0) of that id and version.
ADData listed(int64_t id, int64_t version, std::string link = "", std::string title = "", std::string message = "")
{
    // The type and the status are not set here, so the merge tests rely on the defaults of ADData
    // giving an active record of type 0.
    ADData a;
    a.adID = id;
    a.version = version;
    a.link = std::move(link);
    a.title = std::move(title);
    a.message = std::move(message);
    return a;
}

// Enough to mark a record done: version 0 differs from the stored versions, yet inactiveAD still
// finds the record, because it goes by the id.
ADData withID(int64_t id)
{
    return listed(id, 0);
}

// Each test gets its own served folder, but the service, the user defaults, the resolver and the
// delay observer are shared by the whole process. SetUp and TearDown therefore put back what one
// test could leave for the next.
class Promotions : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        (void)platform::UserDefaults::standard().removeObjectForKey("Number of Opened Times");
        // Drops a resolver left by an earlier test; with UnreachableHostFetchesNothing's resolver
        // still in place no feed would be fetched.
        platform::net::Reachability::setResolverForTesting({});
        // An ofstream does not create folders, so writeFile would silently write nothing under
        // ads2 without this.
        fs::create_directories(root_ / "ads2");
        service().setAdsURL("");
    }
    void TearDown() override
    {
        platform::net::Reachability::setResolverForTesting({});
        // AlertButtons installs an observer that holds a reference to a local vector. Left in
        // place, the next delay in a later test would write through a dead reference.
        platform::Delay::setObserver({});
        ShellTest::TearDown();
    }
    static ADService &service() { return ADService::sharedADService(); }
    void writeFeed(const nlohmann::json &feed) { writeFile("ads2/mordax.json", feed.dump()); }
    void writeFile(const std::string &relative, const std::string &bytes)
    {
        // Opening truncates, so a second call replaces the file. The temporary stream closes at
        // the end of the statement, which means the bytes are on disk before a server is asked for
        // them.
        std::ofstream(root_ / relative, std::ios::binary) << bytes;
    }
    std::string feedURL(const FeedServer &server) const { return server.baseURL() + kFeedPath; }
    // One call of syncAndShowADs; when it is due, waits until its sync ends.
    void syncOnce(bool due)
    {
        // Read before the call, because a quick sync could finish before a later read and the wait
        // for before + 1 would then time out.
        int before = service().finishedSyncs();
        service().syncAndShowADs();
        if (due) {
            // A fatal failure here leaves only this helper; the test body carries on with its next
            // line.
            ASSERT_TRUE(waitFor([&] { return service().finishedSyncs() == before + 1; }));
        }
        // Runs what the sync queued for the main loop, so that the caller can look at the screen
        // straight away.
        platform::MainLoop::drain();
    }
    // The first due call: a fresh counter makes it due.
    void sync() { syncOnce(true); }
    static std::string cacheBytes()
    {
        // A missing file reads as an empty string, so a cache that was deleted shows up as a
        // difference from one that held records.
        std::ifstream in(service().filePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::vector<int64_t> ids(const std::vector<ADData> &list)
    {
        std::vector<int64_t> out;
        for (auto &a : list)
            out.push_back(a.adID);
        return out;
    }
    static std::string adsFile(const std::string &name) { return ADService::adsFolderPath() + "/" + name; }
    std::shared_ptr<UIViewController> presented() const { return root->presentedViewController(); }

    // Has to stay above root_, whose initializer reads it; members are built in the order of their
    // declaration.
    testsupport::TempDir served_;
    fs::path root_ = served_.path();
};

TEST_P(Promotions, FetchesOnTheFirstAndEverySixthCall)
{
    // An empty array brings no promotions and no image requests, so the loop runs without a screen
    // in its way.
    writeFeed(nlohmann::json::array());
    FeedServer server(root_.string());
    service().setAdsURL(feedURL(server));
    for (int call = 1; call <= 12; ++call)
        syncOnce(call == 1 || call % 6 == 0);
    // Waiting for three requests and then counting exactly three also catches a fetch on a call
    // that was not due, since syncOnce(false) does not check for one itself.
    EXPECT_TRUE(server.waitForRequests(kFeedPath, 3));
    EXPECT_EQ(server.countRequests(kFeedPath), 3);
    // The counter goes up on each call, not just on the three that fetch.
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("Number of Opened Times"), 12);
}

TEST_P(Promotions, UnreachableHostFetchesNothing)
{
    writeFeed(nlohmann::json::array({ad(1, 1, 2)}));
    // The server is up and would deliver an alert, so a count of zero means that no request was
    // tried, not that one failed.
    FeedServer server(root_.string());
    service().setAdsURL(feedURL(server));
    platform::net::Reachability::setResolverForTesting([](const std::string &) { return false; });
    // A sync that stops at the reachability check still has to count as finished, or this wait
    // would fail.
    sync();
    EXPECT_EQ(server.countRequests(kFeedPath), 0);
    EXPECT_FALSE(fs::exists(service().filePath()));
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());
}

TEST_P(Promotions, MergeKeepsDoneRecordsUntilTheVersionRises)
{
    // Step by step, the table of the merge: removed when no longer listed,
    // replaced (active again) when the version rises, kept with its status
    // otherwise, added when new.
    service().saveADs({listed(1, 1), listed(2, 1), listed(3, 1)});
    // This is the starting point for the merge below: three active records, all at version 1.
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{1, 2, 3}));
    service().inactiveAD(withID(2));
    service().inactiveAD(withID(3));
    service().saveADs({listed(2, 1), listed(3, 2), listed(4, 1)});
    // 1 went, 2 stays done (same version), 3 is active again (newer), 4 is new.
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{3, 4}));
    // Reading the file with Python checks the stored form independently of the app's own reader:
    // records sit under "ADs Key", keyed by the id as text, with status 0 for active and 1 for
    // done.
    auto file = storetest::readPlistWithPython(service().filePath());
    ASSERT_TRUE(file);
    auto &records = (*file)["ADs Key"];
    EXPECT_FALSE(records.contains("1"));
    EXPECT_EQ(records["2"]["status"], 1);
    EXPECT_EQ(records["3"]["status"], 0);
    EXPECT_EQ(records["3"]["version"], 2);
    // A lower version never replaces.
    service().inactiveAD(withID(3));
    // Record 3 is stored as done at version 2. The feed offers version 1, so it stays done, as
    // does 2 at its unchanged version, and 4 is the one left active.
    service().saveADs({listed(2, 1), listed(3, 1), listed(4, 1)});
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{4}));
    // List promotions come sorted by id; an empty feed empties the cache.
    service().saveADs({listed(7, 1), listed(3, 5)});
    // The feed gave 7 before 3. Record 3 was done at version 2 and comes back because 5 is higher.
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{3, 7}));
    service().saveADs({});
    EXPECT_TRUE(service().adsWithADType(0).empty());
    // An unreadable cache is left alone: nothing merged, marked or listed.
    std::ofstream(service().filePath()) << "not a property list";
    // Neither call may rewrite the file, so its bytes have to be exactly the text written above.
    service().saveADs({listed(9, 1)});
    service().inactiveAD(withID(9));
    EXPECT_EQ(cacheBytes(), "not a property list");
    EXPECT_TRUE(service().adsWithADType(0).empty());
}

TEST_P(Promotions, ParseReadsNumbersAndNumericTextAlike)
{
    // Of the four elements, 5 and "x" are not objects and are passed over without spoiling the
    // rest, which leaves two records.
    auto list = ADService::parseADs(R"([{"adid":"12","version":3,"adtype":"2","title":"T","message":"M",
                                        "link":"https://x.example/","imagename":"i.png"}, 5, "x", {"adid":4}])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    // The text "12" and the number 3 both arrive as integers. The last 0 is the status: a parsed
    // promotion starts out active.
    EXPECT_EQ((*list)[0], (ADData{12, "https://x.example/", "i.png", 3, 2, "T", "M", 0}));
    // An entry with nothing but an id is kept; the missing fields do not make it invalid.
    EXPECT_EQ((*list)[1].adID, 4);
    // Not JSON: an empty list. JSON that is not an array: a failed fetch.
    EXPECT_EQ(ADService::parseADs("<html>"), std::optional<std::vector<ADData>>(std::vector<ADData>{}));
    EXPECT_FALSE(ADService::parseADs(R"({"adid": 1})"));
    EXPECT_FALSE(ADService::parseADs("42"));
}

TEST_P(Promotions, ParseTruncatesFractionsAndSaturatesHugeNumbers)
{
    // 1.9e3 is a whole number in spite of its form and gives 1900, while -2.7 is cut towards zero
    // to -2, not down to -3. Values outside the 64-bit range stop at its ends, including the
    // 20-digit one given as text.
    auto list = ADService::parseADs(R"([{"adid":1.9e3,"version":1e300,"adtype":-1e300},
                                        {"adid":-2.7,"version":"99999999999999999999"}])");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].adID, 1900);
    EXPECT_EQ((*list)[0].version, INT64_MAX);
    EXPECT_EQ((*list)[0].adtype, INT64_MIN);
    EXPECT_EQ((*list)[1].adID, -2);
    EXPECT_EQ((*list)[1].version, INT64_MAX);
}

TEST_P(Promotions, FailedFetchesKeepTheCache)
{
    writeFeed(nlohmann::json::array({ad(1, 1, 0), ad(2, 1, 0)}));
    {
        FeedServer server(root_.string());
        service().setAdsURL(feedURL(server));
        sync();
        // Fatal, because with an empty cache at this point the comparisons below would prove
        // nothing.
        ASSERT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{1, 2}));
    }
    std::string before = cacheBytes();
    // Each feed is chosen so that accepting it would show. "[]" would empty the cache, so
    // unchanged bytes mean that the status or the redirect was refused. The last feed is a valid
    // empty array of 1048578 bytes, two more than 1 MiB, so its size is the sole reason to refuse
    // it.
    struct Case {
        const char *name;
        FeedServerOptions options;
        std::string feed;
    } cases[] = {
        {"404", {.statuses = {{kFeedPath, 404}}}, "[]"},
        {"500", {.statuses = {{kFeedPath, 500}}}, "[]"},
        {"redirect to file:", {.redirects = {{kFeedPath, "file:///etc/passwd"}}}, "[]"},
        {"top level not an array", {}, R"({"adid": 5})"},
        {"feed over 1 MiB", {}, "[" + std::string(1 << 20, ' ') + "]"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("ads2/mordax.json", c.feed);
        // Each case starts its own server with its own options, so the URL has to be set again
        // from the new base address.
        FeedServer server(root_.string(), c.options);
        service().setAdsURL(feedURL(server));
        (void)platform::UserDefaults::standard().removeObjectForKey("Number of Opened Times");
        // Due because the counter was just removed. Without that this would be the second call, no
        // sync would start and the wait would run out.
        sync();
        // Shows that the feed was really asked for; otherwise a sync that did nothing would also
        // leave the cache unchanged.
        EXPECT_TRUE(server.waitForRequests(kFeedPath, 1));
        EXPECT_EQ(cacheBytes(), before);
    }
}

TEST_P(Promotions, FetchLimits)
{
    writeFile("ads2/big.bin", std::string(2048, 'x'));
    FeedServerOptions options;
    options.hangs = {"/hang"};
    options.redirects = {{"/to-file", "file:///etc/passwd"}, {"/to-big", "/ads2/big.bin"}};
    FeedServer server(root_.string(), options);
    HttpFetchLimits small;
    // Half the size of big.bin, so the 2048 bytes break this limit but fit the default one.
    small.maxBytes = 1024;
    EXPECT_FALSE(httpFetch(server.baseURL() + "/ads2/big.bin", small).body);
    EXPECT_FALSE(httpFetch(server.baseURL() + "/to-big", small).body);
    // The same redirect works under the default limits. The refusal just before was therefore due
    // to the size of the target, not to the redirect.
    auto ok = httpFetch(server.baseURL() + "/to-big");
    ASSERT_TRUE(ok.body);
    EXPECT_EQ(ok.body->size(), 2048u);
    // The scheme is checked on the target of a redirect as well as on the first URL.
    EXPECT_FALSE(httpFetch(server.baseURL() + "/to-file").body);
    EXPECT_FALSE(httpFetch("file:///etc/passwd").body);
    EXPECT_FALSE(httpFetch("ftp://127.0.0.1:1/x").body);
    // A server that never answers is given up on.
    HttpFetchLimits quick;
    // Bounds the whole request, so the test waits about two seconds for a server that accepts the
    // path and sends nothing.
    quick.totalTimeoutSeconds = 2;
    auto hung = httpFetch(server.baseURL() + "/hang", quick);
    EXPECT_FALSE(hung.body);
    // The caller gets a reason along with the missing body.
    EXPECT_FALSE(hung.error.empty());
}

TEST_P(Promotions, HttpsIsVerifiedAgainstTheExtraCa)
{
    writeFeed(nlohmann::json::array({ad(1, 1, 0)}));
    auto prefs = AppPreference::sharedAppPreference();
    // Set before both fetches: the first shows that the extra CA does not let other certificates
    // through, the second that it does let its own through.
    prefs->setValueForKey(platform::PlistValue(testsupport::TestCertificates::shared().caFile()), kPrefFtpsExtraCAFile);
    {
        FeedServerOptions untrusted;
        // The assignment chains, so both flags become true: the server speaks TLS, with a
        // certificate that the extra CA did not sign.
        untrusted.tls = untrusted.untrustedCertificate = true;
        FeedServer server(root_.string(), untrusted);
        auto result = httpFetch(server.baseURL() + kFeedPath);
        EXPECT_FALSE(result.body) << "a certificate nobody trusts was accepted";
    }
    FeedServerOptions tls;
    tls.tls = true;
    FeedServer server(root_.string(), tls);
    service().setAdsURL(server.baseURL() + kFeedPath);
    sync();
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{1}));
    // The preferences object is shared, so the extra CA is taken out again for whatever runs next.
    prefs->removeValueForKey(kPrefFtpsExtraCAFile);
}

TEST_P(Promotions, HostileImageNamesTouchNothingOutsideTheAdsFolder)
{
    writeFile("ads2/a b#c.png", "plain image");
    // The cache file has this very name in the ads folder, so storing this image would overwrite
    // the promotion records with "planted".
    writeFile("ads2/ads.data", "planted");
    // Sits one level above ads2, where "../evil.png" would lead if the name were joined to the
    // feed's folder.
    writeFile("evil.png", "outside");
    // Full-screen images exist per screen size. The feed says "full.png" and the app asks for the
    // name with this prefix in front, on the iPad "1080x1240full.png"; the images of list
    // promotions get no prefix.
    std::string prefix = pad() ? "1080x1240" : "640x1136";
    writeFile("ads2/" + prefix + "full.png", "full image");
    // An image over the 10 MiB cap is fetched but never stored.
    writeFile("ads2/huge.png", std::string((10 << 20) + 1, 'h'));
    // The length 8 keeps the NUL inside the name; built from the bare literal, the string would
    // end after "nul". Of the nine names, three are fit to be requested: 1, 8 and 9.
    writeFeed(nlohmann::json::array({ad(1, 1, 0, "a b#c.png"), ad(2, 1, 0, "../evil.png"), ad(3, 1, 0, "sub/x.png"),
                                     ad(4, 1, 0, "ads.data"), ad(5, 1, 0, ".."), ad(6, 1, 0, "."),
                                     ad(7, 1, 0, std::string("nul\0.png", 8)), ad(8, 1, 1, "full.png"),
                                     ad(9, 1, 0, "huge.png")}));
    FeedServer server(root_.string());
    service().setAdsURL(feedURL(server));
    sync();
    // Four requests are the feed and the three images with acceptable names.
    EXPECT_TRUE(server.waitForRequests("", 4));
    auto requests = server.requests();
    // The feed comes first, since the image names are read from it. The images are sorted because
    // their order is not part of the check.
    std::vector<std::string> images(requests.begin() + 1, requests.end());
    std::sort(images.begin(), images.end());
    // The space and the # are escaped. A bare # would start a fragment and the server would be
    // asked for "a b" alone.
    EXPECT_EQ(images,
              (std::vector<std::string>{"/ads2/" + prefix + "full.png", "/ads2/a%20b%23c.png", "/ads2/huge.png"}));
    // Nine entries less the full-screen one: a refused or oversized image does not cost a
    // promotion its record.
    EXPECT_EQ(ids(service().adsWithADType(0)).size(), 8u);
    std::vector<std::string> stored;
    for (auto &e : fs::directory_iterator(ADService::adsFolderPath()))
        stored.push_back(e.path().filename().string());
    std::sort(stored.begin(), stored.end());
    // huge.png was requested above but is missing here, and ads.data is the cache itself. On disk
    // the name keeps its space and #, unlike in the URL.
    EXPECT_EQ(stored, (std::vector<std::string>{prefix + "full.png", "a b#c.png", "ads.data"}));
    EXPECT_FALSE(fs::exists(fs::path(CommonUtils::getCacheFolderPath()) / "evil.png"));
    EXPECT_NE(cacheBytes(), "planted");
    // The full-screen promotion came with its image, so it was shown.
    EXPECT_TRUE(waitFor([&] { return bool(std::dynamic_pointer_cast<ADViewController>(presented())); }));
}

TEST_P(Promotions, AlertButtons)
{
    std::vector<double> waits;
    // Notes the length of each delay the app asks for; cleared again in TearDown.
    platform::Delay::setObserver([&](double s) { waits.push_back(s); });
    writeFeed(nlohmann::json::array({ad(1, 1, 2, "", "https://learn.mordax.example/1"), ad(2, 1, 2)}));
    FeedServer server(root_.string());
    service().setAdsURL(feedURL(server));
    auto &app = UIApplication::sharedApplication();

    // Both alerts are active after this sync, and the one with the lower id is shown first.
    sync();
    std::string out = drive("screen\n");
    EXPECT_TRUE(contains(out, "== Alert: Title 1 ==")) << out;
    EXPECT_TRUE(contains(out, "buttons: ")) << out;
    // Reminder me later: stays active.
    drive("alert Reminder me later\n");
    EXPECT_EQ(ids(service().adsWithADType(2)), (std::vector<int64_t>{1, 2}));
    // Shows the next active promotion from the cache without a fetch. Alert 1 comes up again
    // because it was not marked done.
    service().showAD();
    // Drops the delays recorded so far, so a 1.0 found below belongs to Learn More.
    waits.clear();
    drive("alert Learn More\n");
    // The link opens after a delay, not within the tap, so the test has to wait for it.
    EXPECT_TRUE(waitFor([&] { return !app.openedURLs().empty(); }));
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://learn.mordax.example/1"});
    EXPECT_NE(std::find(waits.begin(), waits.end(), 1.0), waits.end()) << "Learn More did not wait 1 s";
    // Learn More marks 1 as done, which makes 2 the alert that the next showAD brings up.
    EXPECT_EQ(ids(service().adsWithADType(2)), (std::vector<int64_t>{2}));
    // Cancel: done, nothing opened.
    service().showAD();
    drive("alert Cancel\n");
    EXPECT_TRUE(service().adsWithADType(2).empty());
    // The one link is still the one from Learn More.
    EXPECT_EQ(app.openedURLs().size(), 1u);
}

// The full-screen screen, noting how many links were open when it began to
// leave the screen.
class WatchedADViewController : public ADViewController {
public:
    // Counts after the base class has run, so a link that ADViewController opened in its own
    // handler would be seen too.
    void viewWillDisappear(bool animated) override
    {
        ADViewController::viewWillDisappear(animated);
        openedWhenDisappearing = UIApplication::sharedApplication().openedURLs().size();
    }
    // A start value that the test does not expect: if the screen never disappeared, the comparison
    // with 0 would fail instead of passing by accident.
    size_t openedWhenDisappearing = 99;
};

TEST_P(Promotions, FullScreenPromotion)
{
    // The service makes its screen through the storyboard registry, so replacing the entry is what
    // puts the watched class on screen. registerADStoryboard puts the usual entry back near the
    // end.
    UIStoryboard::registerViewController("ADStoryboard", "ADViewController",
                                         [] { return std::make_shared<WatchedADViewController>(); });
    std::string prefix = pad() ? "1080x1240" : "640x1136";
    // The first feed lists a full-screen promotion whose image is missing on
    // the server: nothing is shown, not even the active alert.
    writeFeed(nlohmann::json::array({ad(1, 1, 1, "shot.png", "https://learn.mordax.example/full"), ad(2, 1, 2)}));
    FeedServer server(root_.string());
    service().setAdsURL(feedURL(server));
    sync();
    platform::MainLoop::drain();
    EXPECT_FALSE(presented());
    EXPECT_TRUE(UIDialogView::visibleDialogs().empty());

    // With its image: shown full screen (a form sheet on the iPad).
    writeFile("ads2/" + prefix + "shot.png", "png bytes");
    // The version goes from 1 to 2, so the merge replaces record 1; the alert stays at version 1
    // and keeps its record.
    writeFeed(nlohmann::json::array({ad(1, 2, 1, "shot.png", "https://learn.mordax.example/full"), ad(2, 1, 2)}));
    (void)platform::UserDefaults::standard().removeObjectForKey("Number of Opened Times");
    sync();
    ASSERT_TRUE(waitFor([&] { return bool(std::dynamic_pointer_cast<ADViewController>(presented())); }));
    auto screen = std::dynamic_pointer_cast<ADViewController>(presented());
    EXPECT_EQ(screen->adData().adID, 1);
    EXPECT_EQ(screen->modalPresentationStyle(),
              pad() ? UIModalPresentationStyle::FormSheet : UIModalPresentationStyle::FullScreen);
    // The learn-more button: blue title, a 1-point blue border, 5-point corners.
    auto learn = screen->learnMoreButton();
    ASSERT_TRUE(learn);
    const UIColor blue = UIColor::colorWithRedGreenBlueAlpha(0, 0.478, 1, 1);
    EXPECT_EQ(learn->layer().borderColor, blue);
    EXPECT_EQ(learn->layer().borderWidth, 1);
    EXPECT_EQ(learn->layer().cornerRadius, 5);
    auto &app = UIApplication::sharedApplication();
    // Learn More: the link opens only once the screen is gone.
    auto watched = std::dynamic_pointer_cast<WatchedADViewController>(screen);
    // If the registry had made a plain ADViewController the cast would give null, and the check of
    // the opening order would have nothing to read.
    ASSERT_TRUE(watched) << "the storyboard registry did not make the screen";
    drive("tap Learn More\n");
    EXPECT_FALSE(presented());
    // No link was open when the screen began to leave and one is open now, so the opening came
    // after the dismissal started.
    EXPECT_EQ(watched->openedWhenDisappearing, 0u);
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://learn.mordax.example/full"});
    EXPECT_TRUE(service().adsWithADType(1).empty());

    // Close marks done and opens nothing.
    ADData alertAd = service().adsWithADType(2).front();
    // Built by hand with an alert's data: Close marks whatever promotion the screen holds,
    // whatever its type.
    auto closeScreen = std::make_shared<ADViewController>();
    closeScreen->setAdData(alertAd);
    root->presentViewControllerAnimatedCompletion(closeScreen, false);
    drive("tap Close\n");
    EXPECT_FALSE(presented());
    registerADStoryboard();
    EXPECT_TRUE(service().adsWithADType(2).empty());
    EXPECT_EQ(app.openedURLs().size(), 1u);
}

TEST_P(Promotions, ListOpensLinksAndKeepsItsRows)
{
    // Saved as 7, 3 but listed by id, so row 0.0 is Three, with the javascript: link, and row 0.1
    // is Seven.
    service().saveADs({listed(7, 1, "https://apps.mordax.example/7", "Seven", "M7"),
                       listed(3, 1, "javascript:alert(1)", "Three", "M3")});
    auto list = std::make_shared<ADListViewController>(UITableViewStyle::Grouped);
    // The list works from this copy of the records, so it is handed over before the screen is
    // pushed.
    list->setAds(service().adsWithADType(0));
    root->nav->pushViewControllerAnimated(list, false);
    std::string out = drive("screen\n");
    EXPECT_TRUE(has(out, "0.0  Three — M3")) << out;
    EXPECT_TRUE(has(out, "0.1  Seven — M7")) << out;
    auto &app = UIApplication::sharedApplication();
    drive("tap 0.1\ntap 0.1\ntap 0.0\n");
    // Twice opened; a link that is not http or https never opens.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://apps.mordax.example/7", "https://apps.mordax.example/7"}));
    // Unlike the buttons of an alert, opening a link from the list does not mark the promotion
    // done.
    EXPECT_EQ(ids(service().adsWithADType(0)), (std::vector<int64_t>{3, 7}));
}

TEST_P(Promotions, MarkingDoneAndMergingNeverLoseAChange)
{
    std::vector<ADData> list;
    // All at version 1 and merged again at version 1, so no merge has a reason to make a done
    // record active.
    for (int64_t id = 1; id <= 40; ++id)
        list.push_back(listed(id, 1));
    service().saveADs(list);
    std::atomic<bool> stop{false};
    // Merges the same list over and over while the main thread marks. If a merge read the file
    // before a mark and wrote it afterwards, that mark would be lost and the record would come
    // back active. Both threads only read the list, so it needs no lock.
    std::thread merger([&] {
        while (!stop)
            service().saveADs(list);
    });
    for (auto &a : list)
        service().inactiveAD(a);
    stop = true;
    // The join has to come before the check, so that no merge is still writing, and before the
    // thread object goes, since destroying a joinable thread ends the program.
    merger.join();
    // Every mark survived the merges that ran meanwhile.
    EXPECT_TRUE(service().adsWithADType(0).empty());
}

// Runs each test once per idiom; the image prefix and the presentation style differ between the
// two.
INSTANTIATE_TEST_SUITE_P(Idioms, Promotions,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace shelltest

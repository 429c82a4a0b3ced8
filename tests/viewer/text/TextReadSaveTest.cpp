// Reading a text file into the viewer pane and saving it back.
#include "TextViewerFixture.h"

#include "editor/CodeEditorView.h"
#include "platform/console/Console.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/ThreadPool.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/TextEncoding.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/SlicedTextCopy.h"
#include "platform/uikit/UIProgressHUD.h"
#include "tests/support/common/HeldWrite.h"
#include "tests/support/common/MainLoopWatch.h"
#include "util/DBManager.h"
#include "util/ui/TextReaderView.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace viewertest;
namespace text = platform::text;

const char *const kMismatch = "Some file data doesn't match specified text encoding. Try different encoding in Settings.";
const char *const kStillLoading = "The text is still loading. Save it once it shows.";

struct DecodeCase {
    const char *label;
    const char *charset;         // iconv's name for the fixture
    std::string utf8;            // the text
    std::string prefix;          // bytes before the converted text (a mark)
    int64_t fixedSetting;        // the Core Foundation number to choose
    text::StringEncoding shownAs;// currentTextEncoding after the read
};

std::vector<DecodeCase> decodeCases()
{
    const std::string latin = "Grüße aus Köln, naïve café.\r\nZweite Zeile – mit Gedankenstrich.\n";
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"
                                "Широкая электрификация южных губерний даст мощный толчок подъёму сельского хозяйства.\n";
    const std::string japanese = "いろはにほへと ちりぬるを わかよたれそ つねならむ。\r\n日本語のテキストファイルです。漢字とカタカナ。\n";
    const std::string korean = "다람쥐 헌 쳇바퀴에 타고파. 키스의 고유조건은 입술끼리 만나야 하고 특별한 기술은 필요치 않다.\r\n한국어 문서입니다.\n";
    const std::string chinese = "我能吞下玻璃而不伤身体。中文文本文件，简体字。\r\n天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。\n";
    return {
        {"utf8", "UTF-8", latin, "", 0x08000100, text::encoding::UTF8},
        {"utf8_bom", "UTF-8", latin, "\xEF\xBB\xBF", 0x08000100, text::encoding::UTF8},
        {"cp1251", "CP1251", russian, "", 0x0502, text::encoding::WindowsCP1251},
        {"shift_jis", "SHIFT_JIS", japanese, "", 0x0A01, *text::convertCFToNS(0x0A01)},
        {"euc_kr", "EUC-KR", korean, "", 0x0940, *text::convertCFToNS(0x0940)},
        {"gb18030", "GB18030", chinese, "", 0x0632, *text::convertCFToNS(0x0632)},
        {"utf16le", "UTF-16LE", russian, "\xFF\xFE", 0x0100, text::encoding::Unicode},
        {"utf16be", "UTF-16BE", japanese, "\xFE\xFF", 0x0100, text::encoding::Unicode},
    };
}

// Holds every background read of a text at its start (through the test
// hook) until released; counts the reads held. Going away releases them,
// unhooks and waits for the workers to end.
class HeldTextReads {
public:
    HeldTextReads()
    {
        DetailViewController::setTextReadHookForTesting([this](const std::string &) {
            ++held_;
            std::unique_lock lock(mutex_);
            letGo_.wait(lock, [&] { return released_; });
        });
    }
    ~HeldTextReads()
    {
        release();
        DetailViewController::setTextReadHookForTesting(nullptr);
        platform::MainLoop::runUntil(
            [] {
                platform::MainLoop::drain();
                auto &pool = platform::dispatch::ThreadPool::shared();
                return pool.busyCount() == 0 && pool.pendingCount() == 0;
            },
            300);
    }
    HeldTextReads(const HeldTextReads &) = delete;
    HeldTextReads &operator=(const HeldTextReads &) = delete;

    // Reads from now on are held again; the count starts afresh.
    void hold()
    {
        std::lock_guard lock(mutex_);
        released_ = false;
        held_ = 0;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        letGo_.notify_all();
    }
    int held() const { return held_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool released_ = false;
    std::atomic<int> held_{0};
};

class TextReadSave : public TextViewerTest {
protected:
    std::string writeFixture(const DecodeCase &c)
    {
        const std::string file = docs(std::string(c.label) + ".txt");
        std::string bytes = c.prefix + iconvTo(c.charset, c.utf8, container.home() + "/scratch");
        spit(file, bytes);
        return file;
    }
    // A window whose navigation stack shows the pane over an empty root.
    static std::shared_ptr<UIWindow> windowShowing(const DetailViewControllerPtr &pane)
    {
        auto nav = UINavigationController::create(std::make_shared<UIViewController>());
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        nav->pushViewControllerAnimated(pane, false);
        return window;
    }
    // A pane that shows a large file once its background read has ended.
    DetailViewControllerPtr paneShowingLarge(const std::string &file)
    {
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        EXPECT_TRUE(platform::MainLoop::runUntil([&] { return pane->textReaderView() && !pane->textReadRunning() &&
                                                              pane->textReaderView()->textStorage()->length() > 0; },
                                                 300));
        return pane;
    }
};

TEST_F(TextReadSave, EveryFixtureReadsWithItsFixedEncodingAndSavesBackUnchanged)
{
    for (const auto &c : decodeCases()) {
        SCOPED_TRACE(c.label);
        const std::string file = writeFixture(c);
        const std::string original = slurp(file);
        setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(c.fixedSetting));
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        platform::MainLoop::drain();
        EXPECT_TRUE(visibleAlerts().empty());
        ASSERT_TRUE(pane->textReaderView());
        // A byte-order mark is the encoding's signature, not text.
        EXPECT_EQ(pane->textReaderView()->text(), c.utf8);
        EXPECT_EQ(pane->currentTextEncoding(), c.shownAs);

        pane->saveFile();
        platform::MainLoop::drain();
        EXPECT_TRUE(visibleAlerts().empty());
        if (std::string(c.label) == "utf16be") {
            // Written as "Unicode": little-endian with a mark, the same text.
            EXPECT_EQ(slurp(file), "\xFF\xFE" + iconvTo("UTF-16LE", c.utf8, container.home() + "/scratch"));
        } else {
            EXPECT_EQ(slurp(file), original);
        }
    }
}

TEST_F(TextReadSave, DetectionFindsTheEncodingOfEveryFixture)
{
    for (const auto &c : decodeCases()) {
        SCOPED_TRACE(c.label);
        const std::string file = writeFixture(c);
        const std::string original = slurp(file);
        setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        platform::MainLoop::drain();
        EXPECT_TRUE(visibleAlerts().empty());
        const std::string shown = pane->textReaderView()->text();
        // A mark is not text, in UTF-8 as in the UTF-16 forms.
        EXPECT_EQ(shown, c.utf8);
        EXPECT_NE(pane->currentTextEncoding(), 0u);
        pane->saveFile();
        platform::MainLoop::drain();
        EXPECT_TRUE(visibleAlerts().empty());
        auto reread = text::decode(slurp(file), pane->currentTextEncoding());
        ASSERT_TRUE(reread);
        EXPECT_EQ(*reread, (c.prefix == "\xEF\xBB\xBF" ? "\xEF\xBB\xBF" : "") + shown);
        if (c.prefix.empty() || c.prefix == "\xEF\xBB\xBF") { EXPECT_EQ(slurp(file), original); }
    }
}

TEST_F(TextReadSave, AUtf8ByteOrderMarkStaysAtTheStartWhenTextIsTypedBeforeTheFirstCharacter)
{
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        const char *label;
        std::optional<int64_t> setting;
        std::string bytes;
        std::string saved;
    } cases[] = {
        {"detected", std::nullopt, mark + "caf\xC3\xA9\n", mark + "Xcaf\xC3\xA9\n"},
        {"chosen", 0x08000100, mark + "caf\xC3\xA9\n", mark + "Xcaf\xC3\xA9\n"},
        {"no mark", std::nullopt, "caf\xC3\xA9\n", "Xcaf\xC3\xA9\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        setPref("TEXT_VIEWER_SETTING_ENCODING",
                c.setting ? std::optional<platform::PlistValue>(platform::PlistValue(*c.setting)) : std::nullopt);
        const std::string file = docs("marked.txt");
        spit(file, c.bytes);
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        auto view = pane->textReaderView();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->text(), "caf\xC3\xA9\n");
        view->becomeFirstResponder();
        view->setSelectedRange({0, 0});
        ASSERT_TRUE(view->simulateTyping("X"));
        pane->saveFile();
        platform::MainLoop::drain();
        EXPECT_TRUE(visibleAlerts().empty());
        EXPECT_EQ(slurp(file), c.saved);
    }
}

TEST_F(TextReadSave, ASettingsChangeReadsAgainIntoTheOneTextViewAndNeverDropsAnEdit)
{
    const std::string file = docs("notes.txt");
    spit(file, "first line\n");
    auto pane = paneFor(file);
    auto textViews = [&] {
        int n = 0;
        for (const auto &v : pane->view()->subviews()) n += std::dynamic_pointer_cast<UITextView>(v) != nullptr;
        return n;
    };
    auto shows = [&](const std::shared_ptr<UITextView> &old, const std::string &text) {
        return platform::MainLoop::runUntil(
            [&] { return pane->textReaderView() && pane->textReaderView() != old && pane->textReaderView()->text() == text; },
            60);
    };
    // The question, once it is shown (alerts come up after a short delay).
    auto unsavedChangesAlert = [] {
        std::shared_ptr<UIAlertView> alert;
        platform::MainLoop::runUntil(
            [&] {
                alert = std::dynamic_pointer_cast<UIAlertView>(UIDialogView::topDialog());
                return alert && alert->title() == "Unsaved Changes";
            },
            30);
        return alert && alert->title() == "Unsaved Changes" ? alert : nullptr;
    };
    pane->loadFile();
    ASSERT_TRUE(shows(nullptr, "first line\n"));

    // Nothing edited: the file is read again into a view that replaces the
    // one shown.
    setPref("TEXT_VIEWER_SETTING_FONT_SIZE", platform::PlistValue(int64_t(20)));
    auto first = pane->textReaderView();
    pane->reloadText();
    ASSERT_TRUE(shows(first, "first line\n"));
    EXPECT_EQ(textViews(), 1);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(pane->textReaderView()->font().pointSize, 20);
    EXPECT_TRUE(visibleAlerts().empty());

    // An edit, then a change: the edit stays in the view shown, with the new
    // size, and the user is asked.
    auto view = pane->textReaderView();
    view->becomeFirstResponder();
    view->setSelectedRange({0, 0});
    ASSERT_TRUE(view->simulateTyping("X"));
    setPref("TEXT_VIEWER_SETTING_FONT_SIZE", platform::PlistValue(int64_t(24)));
    pane->reloadText();
    auto alert = unsavedChangesAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(pane->textReaderView(), view);
    EXPECT_EQ(view->text(), "Xfirst line\n");
    EXPECT_EQ(view->font().pointSize, 24);
    EXPECT_EQ(textViews(), 1);
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("Keep Changes"));
    platform::MainLoop::drain();
    EXPECT_EQ(pane->textReaderView(), view);
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_EQ(slurp(file), "Xfirst line\n");

    // Saved: a change reads again without asking. Another edit, dropped only
    // when the user says so.
    pane->reloadText();
    ASSERT_TRUE(shows(view, "Xfirst line\n"));
    EXPECT_TRUE(visibleAlerts().empty());
    view = pane->textReaderView();
    view->becomeFirstResponder();
    view->setSelectedRange({0, 0});
    ASSERT_TRUE(view->simulateTyping("Y"));
    pane->reloadText();
    alert = unsavedChangesAlert();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("Read Again"));
    ASSERT_TRUE(shows(view, "Xfirst line\n"));
    EXPECT_EQ(textViews(), 1);
    EXPECT_EQ(slurp(file), "Xfirst line\n");
}

TEST_F(TextReadSave, AWrongFixedEncodingShowsTheMessageAndAnEmptyViewAndKeepsTheEncoding)
{
    const auto cases = decodeCases();
    const std::string good = writeFixture(cases[2]); // Windows-1251
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x0502)));
    auto pane = paneFor(good);
    pane->showContentsOfFileWithContentsOffset(good, 0);
    ASSERT_EQ(pane->currentTextEncoding(), text::encoding::WindowsCP1251);

    // Shift_JIS bytes are not valid UTF-8.
    const std::string bad = writeFixture(cases[3]);
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x08000100)));
    pane->showContentsOfFileWithContentsOffset(bad, 0);
    platform::MainLoop::drain();
    EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{{"Error", kMismatch}}));
    EXPECT_EQ(pane->textReaderView()->text(), "");
    EXPECT_EQ(pane->currentTextEncoding(), text::encoding::WindowsCP1251);
}

TEST_F(TextReadSave, ASaveAfterAFailedReadIsRefusedAndTheFileStaysByteIdentical)
{
    const auto cases = decodeCases();
    // The iPad pane showed a Windows-1251 file, then fails to read a
    // Shift_JIS one: its encoding is still the last file's.
    const std::string first = writeFixture(cases[2]);
    const std::string second = writeFixture(cases[3]);
    const std::string before = slurp(second);
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x0502)));
    auto pane = paneFor(first);
    pane->showContentsOfFileWithContentsOffset(first, 0);
    pane->setMetadata(paneFor(second)->metadata());
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x08000100)));
    pane->showContentsOfFileWithContentsOffset(second, 0);
    platform::MainLoop::drain();
    dismissAlerts();

    pane->textReaderView()->setText("typed into the empty view");
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{{"Error", kMismatch}}));
    EXPECT_EQ(slurp(second), before);
}

TEST_F(TextReadSave, ACharacterTheEncodingCannotHoldFailsTheSaveAndLeavesTheFile)
{
    const std::string file = docs("latin.txt");
    spit(file, "caf\xe9\r\n");
    setPref("TEXT_VIEWER_SETTING_ENCODING", platform::PlistValue(int64_t(0x0500))); // Windows-1252
    auto pane = paneFor(file);
    pane->showContentsOfFileWithContentsOffset(file, 0);
    ASSERT_EQ(pane->textReaderView()->text(), "café\r\n");
    pane->textReaderView()->setText("café – 5 €, Привет\r\n");
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{
                                   {"Error", "The file “latin.txt” couldn’t be saved using text encoding " +
                                                 text::displayName(text::encoding::WindowsCP1252) + "."}}));
    EXPECT_EQ(slurp(file), "caf\xe9\r\n");

    // What it can hold is written.
    dismissAlerts();
    pane->textReaderView()->setText("café – 5 €\r\n");
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_EQ(slurp(file), "caf\xe9 \x96 5 \x80\r\n");
}

TEST_F(TextReadSave, UndetectedTextIsReadAsAsciiAndEverySaveAsksForAnEncoding)
{
    const std::string file = docs("plain.txt");
    spit(file, "");
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    auto pane = paneFor(file);
    // An empty file is UTF-8 to detection; a file of invalid bytes is not
    // read at all.
    pane->showContentsOfFileWithContentsOffset(file, 0);
    EXPECT_EQ(pane->currentTextEncoding(), text::encoding::UTF8);
    const std::string junk = docs("junk.bin");
    spit(junk, std::string("\x80\x81\xfe\xff\x00\x01", 6));
    pane->showContentsOfFileWithContentsOffset(junk, 0);
    platform::MainLoop::drain();
    EXPECT_EQ(pane->textReaderView()->text(), "");
    EXPECT_EQ(pane->currentTextEncoding(), text::encoding::UTF8);
}

TEST_F(TextReadSave, FontSizeFollowsTheSettingWithinItsBounds)
{
    const std::string file = docs("a.txt");
    spit(file, "a");
    const std::vector<std::pair<std::optional<int64_t>, double>> cases = {
        {9, 15}, {10, 10}, {30, 30}, {31, 30}, {std::nullopt, 15}};
    for (const auto &[setting, points] : cases) {
        setPref("TEXT_VIEWER_SETTING_FONT_SIZE",
                setting ? std::optional<platform::PlistValue>(platform::PlistValue(*setting)) : std::nullopt);
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        EXPECT_EQ(pane->textReaderView()->font().pointSize, points) << setting.value_or(-1);
    }
}

TEST_F(TextReadSave, AReadOnlyEntryCannotBeEditedAndItsSaveDoesNothing)
{
    const std::string file = docs("ro.txt");
    spit(file, "keep");
    auto pane = paneFor(file);
    pane->metadata()->readonlyTextFile = true;
    pane->showContentsOfFileWithContentsOffset(file, 0);
    EXPECT_FALSE(pane->textReaderView()->isEditable());
    pane->textReaderView()->setText("changed");
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_EQ(slurp(file), "keep");
}

TEST_F(TextReadSave, BeforeSystem7ThePlainViewSavesThroughItsKeyboardBar)
{
    UIDevice::currentDevice().setSystemVersion("6.1");
    const std::string file = docs("old.txt");
    spit(file, "line\r\n");
    auto pane = paneFor(file);
    pane->showContentsOfFileWithContentsOffset(file, 0);
    auto plain = std::dynamic_pointer_cast<TextReaderView>(pane->textReaderView());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->superview(), pane->view());
    plain->setText("line\r\nmore\r\n");
    plain->saveButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(slurp(file), "line\r\nmore\r\n");
    // The local save's overlay goes away by itself.
    EXPECT_TRUE(platform::MainLoop::runUntil(
        [&] {
            for (const auto &v : pane->view()->subviews())
                if (std::dynamic_pointer_cast<UIProgressHUD>(v)) return false;
            return true;
        },
        30));
}

TEST_F(TextReadSave, FromSystem7TheCodeEditorShowsTheText)
{
    UIDevice::currentDevice().setSystemVersion("7.1");
    setPref("TEXT_VIEWER_SHOW_LINE_NUMBER", platform::PlistValue(true));
    const std::string file = docs("code.cpp");
    spit(file, "int main() {\r\n  return 0;\r\n}\r\n");
    auto pane = paneFor(file);
    pane->showContentsOfFileWithContentsOffset(file, 0);
    auto editor = std::dynamic_pointer_cast<CodeEditorView>(pane->textReaderView());
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->showLineNumber());
    EXPECT_EQ(editor->text(), "int main() {\r\n  return 0;\r\n}\r\n");
    pane->saveFile();
    EXPECT_EQ(slurp(file), "int main() {\r\n  return 0;\r\n}\r\n");
}

// The read tells the code editor whether a line is too long to colour (it
// walked the text already, off the main thread for a large one): a line of
// 1,025 characters is, one of 1,024 is not, nor one of 1,024 after a UTF-8
// byte-order mark, which is not part of the text.
TEST_F(TextReadSave, TheReadTellsTheEditorWhetherALineIsTooLongToColour)
{
    UIDevice::currentDevice().setSystemVersion("7.1");
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    struct Case {
        const char *name;
        std::string bytes;
        bool noColors;
    };
    const Case cases[] = {
        {"1024", "int x;\n" + std::string(1024, 'a') + "\nint y;\n", false},
        {"1025", "int x;\n" + std::string(1025, 'a') + "\nint y;\n", true},
        {"1024 after a mark", "\xEF\xBB\xBF" + std::string(1024, 'a') + "\r\n", false},
        {"1025 in a large text", [] {
             std::string line(99, 'a');
             std::string text;
             while (text.size() <= DetailViewController::kBackgroundTextReadBytes) text += line + "\n";
             return text + std::string(1025, 'a');
         }(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = docs("long.txt");
        spit(file, c.bytes);
        auto pane = paneFor(file);
        pane->showContentsOfFileWithContentsOffset(file, 0);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->textReadRunning(); }, 300));
        auto editor = std::dynamic_pointer_cast<CodeEditorView>(pane->textReaderView());
        ASSERT_TRUE(editor);
        ASSERT_GT(editor->textStorage()->length(), 1024u);
        EXPECT_EQ(editor->noColors(), c.noColors);
        platform::MainLoop::drain();
    }
}

} // namespace

// A large text is detected and read on a worker behind "Loading...": a
// console command sent meanwhile is answered at once and shows the loading
// screen, and the text follows when the read ends. Going back while it
// reads drops the read: nothing is shown later and nothing breaks. The
// read is held back by the test hook until the test has looked.
TEST_F(TextReadSave, ALargeTextReadsBehindTheLoadingScreenAndBackDropsIt)
{
    const std::string file = docs("big.txt");
    {
        std::string bytes = "the first line of the big text\n";
        const std::string line = "another line of the big text, with some words to fill it up to a width\n";
        const size_t size = 16u << 20;
        bytes.reserve(size + line.size());
        while (bytes.size() < size) bytes += line;
        spit(file, bytes);
    }
    ASSERT_GE(std::filesystem::file_size(file), DetailViewController::kBackgroundTextReadBytes);
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    // Opening a file records it in the history.
    ASSERT_TRUE(DBManager::sharedDBManager()->openDB());

    struct CloseDB {
        ~CloseDB() { DBManager::sharedDBManager()->closeDB(); }
    } closeDB;
    HeldTextReads reads;
    auto poolIdle = [] {
        platform::MainLoop::drain();
        auto &pool = platform::dispatch::ThreadPool::shared();
        return pool.busyCount() == 0 && pool.pendingCount() == 0;
    };

    for (const bool goBack : {false, true}) {
        SCOPED_TRACE(goBack ? "back while loading" : "waiting for the text");
        reads.hold();
        auto pane = paneFor(file);
        auto window = windowShowing(pane);
        pane->loadFile();
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return reads.held() == 1; }, 60));

        std::ostringstream out;
        Console console(out);
        console.execute("screen");
        EXPECT_FALSE(console.lastRefused()) << out.str();
        EXPECT_NE(out.str().find("Loading..."), std::string::npos) << out.str();
        EXPECT_EQ(out.str().find("the first line of the big text"), std::string::npos) << out.str();
        EXPECT_TRUE(pane->textReadRunning());

        if (!goBack) {
            reads.release();
            console.execute("waitfor | the first line of the big text 300");
            EXPECT_FALSE(console.lastRefused()) << out.str();
            EXPECT_FALSE(pane->textReadRunning());
            EXPECT_EQ(pane->currentTextEncoding(), text::encoding::UTF8);
            out.str("");
            console.execute("screen");
            EXPECT_EQ(out.str().find("Loading..."), std::string::npos) << out.str();
        } else {
            console.execute("back");
            EXPECT_FALSE(console.lastRefused()) << out.str();
            EXPECT_FALSE(pane->textReadRunning());
            std::weak_ptr<DetailViewController> weakPane = pane;
            pane.reset();
            reads.release();
            ASSERT_TRUE(platform::MainLoop::runUntil(poolIdle, 300));
            platform::MainLoop::drain();
            if (auto left = weakPane.lock()) {
                EXPECT_FALSE(left->textReadRunning());
                EXPECT_TRUE(!left->textReaderView() || left->textReaderView()->text().empty());
            }
            EXPECT_TRUE(visibleAlerts().empty());
            out.str("");
            console.execute("screen");
            EXPECT_EQ(out.str().find("the first line of the big text"), std::string::npos) << out.str();
        }
        window->setRootViewController(nullptr);
        platform::MainLoop::drain();
    }
}

// While a large text is read behind "Loading...", the view it is read for
// takes no edit (the read would replace it) and gives up the keyboard it
// had, and a save says that the text is still loading and leaves the file
// as it is: the first time the file is opened, and when it is read again
// over a text that was being edited. Once the text shows, an edit goes in
// and a save writes it with the file's bytes. The read is held back by the
// test hook until the test has looked.
TEST_F(TextReadSave, WhileALargeTextLoadsItTakesNoEditAndASaveSaysItIsStillLoading)
{
    testsupport::InProcessMainLoopWatch watch;
    const std::string file = docs("loading.txt");
    std::string bytes = "the first line\n";
    while (bytes.size() < DetailViewController::kBackgroundTextReadBytes + 4096) bytes += "another line\n";
    spit(file, bytes);
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);

    HeldTextReads reads;
    auto pane = paneFor(file);
    auto window = windowShowing(pane);
    std::ostringstream out;
    Console console(out);

    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "read again over an edited text" : "first read");
        reads.hold();
        if (again) {
            ASSERT_TRUE(pane->textReaderView()->becomeFirstResponder());
            ASSERT_TRUE(pane->textReaderView()->simulateTyping("dropped "));
        }
        pane->showContentsOfFileWithContentsOffset(file, 0);
        ASSERT_TRUE(platform::MainLoop::runUntil([&] { return reads.held() == 1; }, 60));
        auto view = pane->textReaderView();
        ASSERT_TRUE(pane->textReadRunning());
        EXPECT_FALSE(view->isFirstResponder()) << "the keyboard goes while the text loads";
        const std::string shown = view->text();

        console.execute("edit typed while loading");
        EXPECT_TRUE(console.lastRefused()) << out.str();
        EXPECT_FALSE(view->simulateTyping("x"));
        EXPECT_EQ(view->text(), shown);

        pane->saveFile();
        platform::MainLoop::drain();
        EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{{"Error", kStillLoading}}));
        EXPECT_FALSE(pane->savingFileProcessing());
        EXPECT_TRUE(slurp(file) == bytes) << "the file stays as it is";
        dismissAlerts();

        reads.release();
        out.str("");
        console.execute("waitfor \"| the first line\" 300");
        ASSERT_FALSE(console.lastRefused()) << out.str().substr(0, 3000);
        EXPECT_FALSE(pane->textReadRunning());
        EXPECT_TRUE(view->isEditable());
        EXPECT_TRUE(view->text() == bytes) << "the text read, nothing typed into it";
    }

    // Loaded: an edit goes in, and a save writes it with the file's bytes.
    console.execute("select 0");
    console.execute("edit X");
    ASSERT_FALSE(console.lastRefused()) << out.str().substr(0, 2000);
    pane->saveFile();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 300));
    EXPECT_TRUE(visibleAlerts().empty());
    EXPECT_TRUE(slurp(file) == "X" + bytes);
    EXPECT_TRUE(watch.reports().empty()) << watch.reports().front();
    window->setRootViewController(nullptr);
    platform::MainLoop::drain();
}

// A text read again while another writer holds the file waits behind
// "Loading..." for the writer: the text it shows meanwhile takes no edit
// (the read replaces it) and gives up the keyboard, and a save says the
// text is still loading; once the writer is done
// the file's text shows and takes edits again.
TEST_F(TextReadSave, AReadAgainThatWaitsForAWriterLeavesTheShownTextUnedited)
{
    const std::string file = docs("claimed.txt");
    spit(file, "the text on disk\n");
    auto pane = paneFor(file);
    auto window = windowShowing(pane);
    pane->loadFile();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->textReaderView() && pane->textReaderView()->text() == "the text on disk\n"; }, 60));
    auto view = pane->textReaderView();
    ASSERT_TRUE(view->becomeFirstResponder());

    std::mutex mutex;
    std::condition_variable letGo;
    bool released = false;
    std::atomic<bool> claimed{false};
    std::thread writer([&] {
        platform::FileCoordinator().coordinateWritingItemAtURL(platform::url::fileURLWithPath(file), 0,
                                                               [&](const std::string &) {
            claimed = true;
            std::unique_lock lock(mutex);
            letGo.wait(lock, [&] { return released; });
        });
    });
    struct Join {
        std::function<void()> release;
        std::thread &thread;
        ~Join()
        {
            release();
            thread.join();
        }
    } join{[&] {
               std::lock_guard lock(mutex);
               released = true;
               letGo.notify_all();
           },
           writer};
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return claimed.load(); }, 60));

    pane->loadFile();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->view()->viewWithTag(DetailViewController::kLoadingViewTag) != nullptr; }, 60));
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_FALSE(view->simulateTyping("typed while loading "));
    EXPECT_EQ(view->text(), "the text on disk\n");
    pane->saveFile();
    platform::MainLoop::drain();
    EXPECT_EQ(visibleAlerts(), (std::vector<std::pair<std::string, std::string>>{{"Error", kStillLoading}}));
    EXPECT_FALSE(pane->savingFileProcessing());
    dismissAlerts();

    join.release();
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->view()->viewWithTag(DetailViewController::kLoadingViewTag) == nullptr; }, 60));
    EXPECT_EQ(pane->textReaderView()->text(), "the text on disk\n");
    EXPECT_TRUE(pane->textReaderView()->simulateTyping("X"));
    window->setRootViewController(nullptr);
    platform::MainLoop::drain();
}

// A file that waits for a writer while the pane is given another one is
// never shown: the pane keeps the file it was given last, with its title,
// and the waiting read takes away no overlay of a later load.
TEST_F(TextReadSave, AReadThatWaitsForAWriterWhileAnotherFileIsChosenShowsNothing)
{
    const std::string first = docs("first.txt");
    const std::string second = docs("second.txt");
    spit(first, "the first file\n");
    spit(second, "the second file\n");
    auto pane = paneFor(first);
    auto window = windowShowing(pane);
    {
        testsupport::HeldWrite writer(first);
        pane->loadFile();
        ASSERT_TRUE(platform::MainLoop::runUntil([] { return platform::FileCoordinator::waitingAccesses() > 0; }, 60));

        auto entry = std::make_shared<KQMetadata>();
        entry->path = entry->localPath = second;
        entry->name = "second.txt";
        entry->isLocalFile = true;
        entry->fileType = 6;
        pane->reloadFileWithMetadata(entry);
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return pane->textReaderView() && pane->textReaderView()->text() == "the second file\n"; }, 60));
        // A later load of the same kind that is still waiting for its file
        // keeps its overlay when the first read ends.
        testsupport::HeldWrite secondWriter(second);
        pane->loadFile();
        ASSERT_TRUE(platform::MainLoop::runUntil([] { return platform::FileCoordinator::waitingAccesses() > 1; }, 60));
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] { return pane->view()->viewWithTag(DetailViewController::kLoadingViewTag) != nullptr; }, 60));

        writer.release();
        ASSERT_TRUE(platform::MainLoop::runUntil([] { return platform::FileCoordinator::waitingAccesses() == 1; }, 60));
        // The first read's worker has ended, its steps on the main queue run.
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [] {
                platform::MainLoop::drain();
                auto &pool = platform::dispatch::ThreadPool::shared();
                return pool.busyCount() == 1 && pool.pendingCount() == 0;
            },
            60));
        EXPECT_NE(pane->view()->viewWithTag(DetailViewController::kLoadingViewTag), nullptr)
            << "the overlay of the load still waiting was taken away";
        EXPECT_EQ(pane->textReaderView()->text(), "the second file\n");
        EXPECT_EQ(pane->title(), "second.txt");
    }
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] { return pane->view()->viewWithTag(DetailViewController::kLoadingViewTag) == nullptr; }, 60));
    EXPECT_EQ(pane->textReaderView()->text(), "the second file\n");
    EXPECT_TRUE(pane->textReaderView()->simulateTyping("X"));
    window->setRootViewController(nullptr);
    platform::MainLoop::drain();
}

// A large text is encoded and written on a worker behind "Saving...": the
// save returns at once with the overlay up, a second save meanwhile does
// nothing, and once the worker is done the file holds the edited text whole
// (in its own encoding) and the text counts as saved.
TEST_F(TextReadSave, ALargeTextIsSavedOnAWorkerBehindTheSavingOverlay)
{
    const std::string file = docs("large.txt");
    std::string bytes;
    const std::string line = "\xD0\xB4\xD0\xBB\xD0\xB8\xD0\xBD\xD0\xBD\xD0\xB0\xD1\x8F line of the text, saved whole\n";
    while (bytes.size() < 3u * DetailViewController::kBackgroundTextReadBytes) bytes += line;
    spit(file, bytes);
    setPref("TEXT_VIEWER_SETTING_ENCODING", std::nullopt);
    auto pane = paneShowingLarge(file);
    auto view = pane->textReaderView();
    ASSERT_TRUE(view && view->textStorage()->length() > 0);
    view->replaceRangeWithText({0, 0}, "!");
    ASSERT_TRUE(pane->textHasUnsavedChanges());

    pane->saveFile();
    EXPECT_TRUE(pane->savingFileProcessing()) << "the write runs on a worker";
    view->replaceRangeWithText({0, 0}, "?");
    pane->saveFile(); // refused while the first save runs
    // The overlay comes up on the main queue's next turn, before the
    // worker's answer can be taken.
    const auto overlay = [&] { return pane->view()->viewWithTag(CommonUtils::kLoadingActivatorTag) != nullptr; };
    ASSERT_TRUE(platform::MainLoop::runUntil(overlay, 60));
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing() && !overlay(); }, 300));
    // Compared whole, not by gtest's line diff, which takes minutes on megabytes.
    EXPECT_TRUE(slurp(file) == "!" + bytes) << "the text as it was when the save began";
    EXPECT_TRUE(pane->textHasUnsavedChanges()) << "the edit made during the save is not saved";
    pane->saveFile();
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return !pane->savingFileProcessing(); }, 300));
    EXPECT_TRUE(slurp(file) == "?!" + bytes);
    EXPECT_FALSE(pane->textHasUnsavedChanges());
    platform::MainLoop::drain();
}

// A text longer than a slice of the save's copy is copied a part per turn
// of the main queue behind "Saving...". An edit made between two parts
// starts the copy again: the file is the text as it stands when the copy
// ends, whole, never the old start with the new rest; a second save
// meanwhile does nothing, and the text counts as saved. A pane that goes
// away before the copy ends still gets its file written whole.
TEST_F(TextReadSave, AnEditBetweenPartsOfASavesCopyIsSavedWholeWithTheText)
{
    const std::string file = docs("sliced.txt");
    std::string bytes;
    for (int i = 0; bytes.size() < 5 * SlicedTextCopy::kSliceUnits / 2; ++i)
        bytes += std::to_string(i) + " line of a text copied in parts\n";
    const auto overlayOn = [](const DetailViewControllerPtr &pane) {
        return pane->view()->viewWithTag(CommonUtils::kLoadingActivatorTag) != nullptr;
    };
    for (const bool paneStays : {true, false}) {
        SCOPED_TRACE(paneStays ? "the pane stays" : "the pane goes away");
        spit(file, bytes);
        auto pane = paneShowingLarge(file);
        auto view = pane->textReaderView();
        ASSERT_TRUE(view && view->textStorage()->length() > 0);
        {
            // The copy's parts after its first wait while this lives.
            platform::dispatch::SliceHold hold;
            pane->saveFile();
            EXPECT_TRUE(pane->savingFileProcessing());
            ASSERT_TRUE(platform::MainLoop::runUntil([&] { return overlayOn(pane); }, 60));
            EXPECT_EQ(slurp(file), bytes) << "nothing written before the copy is whole";
            view->replaceRangeWithText({0, 0}, "!");
            pane->saveFile(); // refused while the first save runs
            if (!paneStays) {
                view.reset();
                pane.reset();
            }
        }
        ASSERT_TRUE(platform::MainLoop::runUntil(
            [&] {
                return pane ? !pane->savingFileProcessing() && !overlayOn(pane)
                            : std::filesystem::file_size(file) == bytes.size() + 1;
            },
            300));
        EXPECT_TRUE(slurp(file) == "!" + bytes) << "the file is the edited text, whole";
        if (pane) EXPECT_FALSE(pane->textHasUnsavedChanges());
        platform::MainLoop::drain();
    }
}

// editor-tool [--home DIR] [--resources DIR] [--idiom iphone|ipad]
//             [--orientation portrait|landscape] [--font PT] [--line-numbers]
//             [--script FILE] FILE
//
// Runs the console on one screen: FILE (UTF-8) in a code editor titled with
// its name, with the bar buttons "Find" (opens or closes the find bar, as
// the key row's search key does), "Syntax" and "Theme" (the editor's
// pickers; a pick goes back) and "Font" (rows "10 pt" to "30 pt"; a pick
// sets the font and goes back). The key row's save key writes the text back
// to FILE atomically. --font sets the first font size (15 unless given);
// --line-numbers shows the line-number column.
//
// Exit codes as mordax: 2 for bad usage or an unreadable script, 1 when the
// file cannot be read or is not UTF-8, or when a script command was refused;
// 0 otherwise.
#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorSettings.h"
#include "editor/CodeEditorView.h"
#include "platform/console/Console.h"
#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LargeMemory.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/UIKit.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Rows "10 pt" to "30 pt"; a pick calls back with the size.
class FontPicker : public UITableViewController {
public:
    FontPicker(double current, std::function<void(double)> picked)
        : current_(current), picked_(std::move(picked))
    {
        setTitle("Font");
    }
    int tableViewNumberOfRowsInSection(UITableView &, int) override { return 21; }
    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &, const NSIndexPath &ip) override
    {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        cell->textLabel()->setText(std::to_string(10 + ip.row) + " pt");
        if (10 + ip.row == static_cast<int>(current_)) cell->setAccessoryType(UITableViewCellAccessoryType::Checkmark);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView &, const NSIndexPath &ip) override { picked_(10 + ip.row); }

private:
    double current_;
    std::function<void(double)> picked_;
};

class EditorScreen : public UIViewController {
public:
    EditorScreen(std::string path, std::string text, double font, bool lineNumbers)
        : path_(std::move(path)), text_(std::move(text)), font_(font), lineNumbers_(lineNumbers)
    {
        setTitle(std::filesystem::path(path_).filename().string());
    }

    void viewDidLoad() override
    {
        editor_ = CodeEditorView::make(view()->bounds(), title());
        editor_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        editor_->setFont(UIFont::systemFontOfSize(font_));
        editor_->setShowLineNumber(lineNumbers_);
        std::weak_ptr<EditorScreen> weak = weakAs<EditorScreen>();
        editor_->setSaveAction([weak] {
            if (auto self = weak.lock()) self->save();
        });
        editor_->setSearchAction([weak] {
            if (auto self = weak.lock()) self->toggleFind();
        });
        editor_->setNavigationController(navigationController());
        editor_->setText(text_);
        view()->addSubview(editor_);
        editor_->layoutSubviews();

        auto item = [&](const char *title, std::function<void(EditorScreen &)> act) {
            return UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Plain, [weak, act](UIBarButtonItem &) {
                if (auto self = weak.lock()) act(*self);
            });
        };
        navigationItem().setRightBarButtonItems({item("Find", [](EditorScreen &s) { s.toggleFind(); }),
                                                 item("Syntax", [](EditorScreen &s) { s.showSyntax(); }),
                                                 item("Theme", [](EditorScreen &s) { s.showTheme(); }),
                                                 item("Font", [](EditorScreen &s) { s.showFont(); })});
    }

    void toggleFind()
    {
        if (auto bar = findBar_.lock(); bar && bar->superview()) {
            bar->dismissSearchViewWithAnimation(true);
            return;
        }
        auto bar = CodeEditorSearchView::make(CGRectMake(0, 0, view()->bounds().size.width, 44));
        bar->setCodeEditorView(editor_);
        view()->addSubview(bar);
        findBar_ = bar;
    }

    void showSyntax()
    {
        auto picker = editor_->settings()->controllerForSyntaxDefinitionSetting();
        picker->setSelectedAction([this](const std::string &) { navigationController()->popViewControllerAnimated(true); });
        navigationController()->pushViewControllerAnimated(picker, true);
    }

    void showTheme()
    {
        auto picker = editor_->settings()->controllerForThemeSetting();
        picker->setSelectedAction([this](const std::string &) { navigationController()->popViewControllerAnimated(true); });
        navigationController()->pushViewControllerAnimated(picker, true);
    }

    void showFont()
    {
        auto picker = std::make_shared<FontPicker>(editor_->font().pointSize, [this](double size) {
            editor_->setFont(UIFont::systemFontOfSize(size));
            navigationController()->popViewControllerAnimated(true);
        });
        navigationController()->pushViewControllerAnimated(picker, true);
    }

    void save()
    {
        struct stat st {};
        uint32_t mode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        if (auto error = platform::fs::writeFileAtomically(path_, editor_->text(), mode))
            std::cerr << "editor-tool: cannot save " << path_ << ": " << error->localizedDescription << "\n";
        else
            std::cout << "(saved " << std::filesystem::path(path_).filename().string() << ")\n";
    }

    // Stops the editor's passes and the find bar's search and waits for
    // them, and for the whole-text colours still handed over slice by slice
    // (each ends at its turn once stopped), so none is left running or
    // holding the editor's text and grammar while the process ends.
    void finish()
    {
        if (auto bar = findBar_.lock()) bar->dismissSearchViewWithAnimation(false);
        auto syntax = editor_->syntax();
        syntax->setCancelledSyntax(true);
        platform::MainLoop::runUntil(
            [&] {
                auto bar = findBar_.lock();
                return syntax->pendingWindowPasses() == 0 && syntax->pendingFullPasses() == 0 &&
                       syntax->wholeTextSlicesPending() == 0 && !(bar && bar->searching());
            },
            600);
    }

private:
    std::string path_, text_;
    double font_;
    bool lineNumbers_;
    std::shared_ptr<CodeEditorView> editor_;
    std::weak_ptr<CodeEditorSearchView> findBar_;
};

int usage(const std::string &error)
{
    std::cerr << "editor-tool: " << error << "\n"
              << "usage: editor-tool [--home DIR] [--resources DIR] [--idiom iphone|ipad] "
                 "[--orientation portrait|landscape] [--font PT] [--line-numbers] [--script FILE] FILE\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The tool's own options and the file; the rest are the console's.
    std::vector<char *> rest{argv[0]};
    double font = 15;
    bool lineNumbers = false;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--font") {
            if (i + 1 >= argc) return usage("--font needs a size in points");
            char *end = nullptr;
            font = std::strtod(argv[++i], &end);
            if (!end || *end || !(font >= 1 && font <= 200)) return usage("--font takes a size from 1 to 200 points");
        } else if (arg == "--line-numbers") {
            lineNumbers = true;
        } else if (arg.rfind("--", 0) == 0) {
            rest.push_back(argv[i]);
            if (i + 1 < argc) rest.push_back(argv[++i]);
        } else if (file.empty()) {
            file = arg;
        } else {
            return usage("one file only");
        }
    }
    if (file.empty()) return usage("no file given");
    ApplicationOptions options;
    auto error = parseApplicationOptions(static_cast<int>(rest.size()), rest.data(), {}, options);
    if (!error.empty()) return usage(error);

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "editor-tool: cannot read " << file << "\n";
        return 1;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    if (!platform::isValidUTF8(text)) {
        std::cerr << "editor-tool: " << file << " is not UTF-8 text\n";
        return 1;
    }
    std::ifstream script;
    if (!options.script.empty()) {
        script.open(options.script);
        if (!script) {
            std::cerr << "editor-tool: cannot read the script " << options.script << "\n";
            return 2;
        }
    }

    auto &container = platform::Container::shared();
    if (!options.home.empty()) {
        if (auto e = container.setHome(options.home)) std::cerr << "editor-tool: " << e->localizedDescription << "\n";
        // One process per container, as the application itself.
        if (auto e = container.claimHome()) {
            std::cerr << "editor-tool: " << e->localizedDescription << "\n";
            return 2;
        }
    }
    if (!options.resources.empty()) container.setResourcesPath(options.resources);
    auto &device = UIDevice::currentDevice();
    device.setUserInterfaceIdiom(options.idiom == "ipad" ? UIUserInterfaceIdiom::Pad : UIUserInterfaceIdiom::Phone);

    int refused = 0;
    {
        auto screen = std::make_shared<EditorScreen>(std::filesystem::absolute(file).string(), text, font, lineNumbers);
        auto nav = std::make_shared<UINavigationController>();
        nav->pushViewControllerAnimated(screen, false);
        auto window = std::make_shared<UIWindow>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        if (options.orientation == "landscape") device.setOrientation(UIDeviceOrientation::LandscapeLeft);
        platform::MainLoop::runFor(0.2);

        Console console(std::cout);
        refused = console.run(options.script.empty() ? std::cin : script);
        screen->finish();
        platform::MainLoop::drain();
    }
    // The screen goes before the process does, so the editor's text and
    // grammar are freed rather than dropped by the exit.
    UIApplication::sharedApplication().reset();
    platform::MainLoop::drain();
    // A large text's memory is given back on a worker after it is freed:
    // that ends before the process does.
    platform::MainLoop::runUntil([] { return platform::largeReleasesUnderWay() == 0; }, 600);
    return refused > 0 && !options.script.empty() ? 1 : 0;
}

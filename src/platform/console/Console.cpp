#include "platform/console/Console.h"

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UITableViewRowNames.h"

#include "platform/console/TerminationInput.h"
#include "platform/dispatch/Delay.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainLoopAsio.h"
#include "platform/foundation/LargeMemory.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace {

std::string trim(const std::string &s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::optional<NSIndexPath> parseRow(const std::string &text)
{
    static const std::regex re(R"(^(\d{1,6})\.(\d{1,9})$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    return NSIndexPath{std::stoi(m[1]), std::stoi(m[2])};
}

// The controllers that show content, descending through containers.
void leaves(const UIViewControllerPtr &vc, std::vector<UIViewControllerPtr> &out)
{
    if (!vc) return;
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) {
        leaves(nav->topViewController(), out);
        return;
    }
    auto children = vc->visibleChildViewControllers();
    if (children.empty()) {
        out.push_back(vc);
        return;
    }
    // A container with content of its own shows it too.
    out.push_back(vc);
    for (auto &child : children) leaves(child, out);
}

std::vector<UINavigationControllerPtr> navigationControllersIn(const UIViewControllerPtr &vc)
{
    std::vector<UINavigationControllerPtr> out;
    std::function<void(const UIViewControllerPtr &)> walk = [&](const UIViewControllerPtr &c) {
        if (!c) return;
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(c)) out.push_back(nav);
        for (auto &child : c->visibleChildViewControllers()) walk(child);
    };
    walk(vc);
    return out;
}

// Views of a controller's own tree, skipping hidden subtrees, other
// controllers' views and the insides of tables and cells.
void ownViews(const UIViewPtr &view, const UIViewController *owner, std::vector<UIViewPtr> &out, bool top = true)
{
    if (!view || view->isHidden()) return;
    if (!top) {
        auto vc = view->viewController();
        if (vc && vc.get() != owner) return;
    }
    out.push_back(view);
    if (std::dynamic_pointer_cast<UITableView>(view) || std::dynamic_pointer_cast<UIButton>(view) ||
        std::dynamic_pointer_cast<UIDialogView>(view))
        return;
    for (auto &sub : view->subviews()) ownViews(sub, owner, out, false);
}

std::string accessoryMark(UITableViewCell &cell, bool editing)
{
    switch (editing ? cell.editingAccessoryType() : cell.accessoryType()) {
    case UITableViewCellAccessoryType::DisclosureIndicator: return ">";
    case UITableViewCellAccessoryType::Checkmark: return "✓";
    case UITableViewCellAccessoryType::DetailDisclosureButton: return "(i) >";
    case UITableViewCellAccessoryType::DetailButton: return "(i)";
    default: return "";
    }
}

std::string cellText(const UITableViewCellPtr &cell, bool editing)
{
    std::string main = cell->textLabel()->text();
    std::string detail = cell->detailTextLabel() ? cell->detailTextLabel()->text() : std::string{};
    std::vector<std::string> extras;
    std::vector<UIViewPtr> views;
    cell->forEachInTree([&](const UIViewPtr &v) { views.push_back(v); });
    std::optional<std::size_t> firstLabel;
    for (auto &v : views) {
        if (v == cell || v == cell->textLabel() || v == cell->detailTextLabel() || !v->isVisibleInTree()) continue;
        if (std::dynamic_pointer_cast<UIImageView>(v)) continue;
        auto text = v->consoleText();
        if (text.empty()) continue;
        if (!firstLabel && std::dynamic_pointer_cast<UILabel>(v)) firstLabel = extras.size();
        extras.push_back(text);
    }
    // A row built of its own labels is led by the first of them (what names
    // the row), even when a control lies before it (buttons behind the
    // content).
    if (main.empty() && !extras.empty()) {
        const std::size_t lead = firstLabel.value_or(0);
        main = extras[lead];
        extras.erase(extras.begin() + static_cast<std::ptrdiff_t>(lead));
    }
    std::string out = main;
    // The cell's own image prints by its resource name, so a check box shows
    // whether the row is ticked.
    if (cell->hasImageView())
        if (auto image = cell->imageView()->image(); image && !image->name().empty())
            out = "{" + image->name() + "} " + out;
    if (!detail.empty()) out += " — " + detail;
    for (auto &e : extras) out += "  " + e;
    // An image standing as the accessory says something (a sort direction):
    // it prints by its name.
    if (auto image = std::dynamic_pointer_cast<UIImageView>(cell->accessoryView()); image && !editing)
        if (auto text = image->consoleText(); !text.empty()) out += "  " + text;
    auto mark = accessoryMark(*cell, editing);
    if (!mark.empty()) out += "  " + mark;
    if (cell->showingDeleteConfirmation()) out += "  [Delete]";
    return out;
}

// The text a row is called by: its text label, or for a row built of its
// own labels (no text label), the first of those that shows text.
std::string rowLabel(const UITableViewCellPtr &cell)
{
    std::string main = cell->textLabel()->text();
    if (!main.empty()) return main;
    std::string first;
    cell->forEachInTree([&](const UIViewPtr &v) {
        if (!first.empty() || v == cell->textLabel() || v == cell->detailTextLabel() || !v->isVisibleInTree()) return;
        if (auto label = std::dynamic_pointer_cast<UILabel>(v)) first = label->text();
    });
    return first;
}

// Every row of a table with its cell, scrolling through it as a person
// would, then back to where it was; the visit answers true to stop there.
// Costs a cell per row passed: for finding a row off screen, never for
// printing the screen.
void forEachRow(const UITableViewPtr &table, const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &visit)
{
    table->visitEveryRow(visit);
}

// The first row a test accepts: among the rows on screen first (what the
// finger meets), then among the rest, scrolling as a person would.
std::optional<NSIndexPath> findRow(const UITableViewPtr &table,
                                   const std::function<bool(const NSIndexPath &, const UITableViewCellPtr &)> &accepts)
{
    const auto shown = table->indexPathsForVisibleRows();
    for (auto &ip : shown)
        if (auto cell = table->cellForRowAtIndexPath(ip); cell && accepts(ip, cell)) return ip;
    std::optional<NSIndexPath> hit;
    forEachRow(table, [&](const NSIndexPath &ip, const UITableViewCellPtr &cell) {
        if (std::find(shown.begin(), shown.end(), ip) == shown.end() && accepts(ip, cell)) hit = ip;
        return hit.has_value();
    });
    return hit;
}

// A row off screen called by the name (rowLabel), found by what its source
// names it where the source can (UITableViewRowNames), so no cell is made
// for those rows; the rows it cannot name are read from their cells,
// scrolling through the table as a person would.
std::optional<NSIndexPath> rowOffScreenNamed(const UITableViewPtr &table, const std::string &name)
{
    std::set<std::pair<int, int>> shown;
    for (auto &ip : table->indexPathsForVisibleRows()) shown.emplace(ip.section, ip.row);
    auto names = std::dynamic_pointer_cast<UITableViewRowNames>(table->dataSource());
    auto nameOf = [&](const NSIndexPath &ip) -> std::optional<std::string> {
        if (!names) return std::nullopt;
        return names->tableViewNameOfRowAtIndexPath(*table, ip);
    };
    bool unnamed = false;
    for (int s = 0; s < table->numberOfSections(); ++s)
        for (int r = 0, n = table->numberOfRowsInSection(s); r < n; ++r) {
            if (shown.count({s, r})) continue;
            auto known = nameOf(NSIndexPath{s, r});
            if (!known) unnamed = true;
            else if (*known == name) return NSIndexPath{s, r};
        }
    if (!unnamed) return std::nullopt;
    std::optional<NSIndexPath> hit;
    forEachRow(table, [&](const NSIndexPath &ip, const UITableViewCellPtr &cell) {
        if (!shown.count({ip.section, ip.row}) && !nameOf(ip) && rowLabel(cell) == name) hit = ip;
        return hit.has_value();
    });
    return hit;
}

std::string itemsLine(const std::vector<UIBarButtonItemPtr> &items)
{
    std::string out;
    for (auto &item : items) {
        if (!item || item->isSpace()) continue;
        auto text = item->consoleText();
        if (text.empty()) continue;
        if (!out.empty()) out += " ";
        out += "[" + text + "]";
    }
    return out;
}

// Toolbars that a screen put straight on its navigation controller's view
// (a picker's bottom bar), visible ones only.
std::vector<std::shared_ptr<UIToolbar>> addedToolbars(const UINavigationControllerPtr &nav)
{
    std::vector<std::shared_ptr<UIToolbar>> out;
    if (!nav->isViewLoaded()) return out;
    for (auto &v : nav->view()->subviews())
        if (auto bar = std::dynamic_pointer_cast<UIToolbar>(v); bar && !bar->isHidden()) out.push_back(bar);
    return out;
}

// Views a screen put straight on its navigation bar (a find bar), visible
// ones with what they hold, while the bar shows.
std::vector<UIViewPtr> navigationBarViews(const UINavigationControllerPtr &nav)
{
    std::vector<UIViewPtr> out;
    if (!nav->isViewLoaded() || nav->isNavigationBarHidden() || !nav->navigationBar()) return out;
    for (auto &v : nav->navigationBar()->subviews()) ownViews(v, nav.get(), out);
    return out;
}

std::vector<UITableViewPtr> tablesOf(const std::vector<UIViewControllerPtr> &controllers)
{
    std::vector<UITableViewPtr> out;
    for (auto &vc : controllers) {
        std::vector<UIViewPtr> views;
        ownViews(vc->view(), vc.get(), views);
        for (auto &v : views)
            if (auto t = std::dynamic_pointer_cast<UITableView>(v)) out.push_back(t);
    }
    return out;
}

} // namespace

struct Console::Layer {
    enum Kind { Lock, Dialog, Modal, Cover, Popover, Main, Empty } kind = Empty;
    UIViewControllerPtr root;
    std::shared_ptr<UIDialogView> dialog;
    std::shared_ptr<UIPopoverController> popover;
};

// --- The lock's own layer: while locked, what the lock screen presents
// itself (a modal stack on the iPhone, over whatever was presented under the
// lock, or a popover from its own view on the iPad) takes the input instead
// of the lock screen; nothing else does.
namespace {

bool isWithin(UIViewControllerPtr vc, const UIViewControllerPtr &ancestor)
{
    for (; vc; vc = vc->parentViewController())
        if (vc == ancestor) return true;
    return false;
}

void lockOwnLayer(const UIViewControllerPtr &lock, UIViewControllerPtr &root, std::shared_ptr<UIPopoverController> &popover)
{
    UIViewControllerPtr top = lock;
    while (auto parent = top->parentViewController()) top = parent;
    // The lock's own stack may lie over screens presented under the lock (a
    // mail being written, a folder picker): the first presentation the lock
    // made, and what that one presents in turn.
    for (auto modal = top->presentedViewController(); modal; modal = modal->presentedViewController()) {
        if (isWithin(modal->presentationSource(), lock)) {
            while (auto next = modal->presentedViewController()) {
                if (next == modal) break;
                modal = next;
            }
            root = modal;
            return;
        }
        if (modal->presentedViewController() == modal) break;
    }
    auto popovers = UIPopoverController::visiblePopovers();
    for (auto it = popovers.rbegin(); it != popovers.rend(); ++it) {
        auto anchor = (*it)->anchorView();
        if (anchor && lock->isViewLoaded() && anchor->isDescendantOfView(lock->view().get())) {
            popover = *it;
            root = popover->contentViewController();
            return;
        }
    }
}

} // namespace

namespace {

// A controller in the tree under root whose view, in the window, covers
// everything (a running slideshow); the one made last wins.
UIViewControllerPtr coveringController(const UIViewControllerPtr &root)
{
    UIViewControllerPtr found;
    std::function<void(const UIViewControllerPtr &)> walk = [&](const UIViewControllerPtr &vc) {
        if (!vc) return;
        if (vc->coversScreen() && vc->isViewLoaded() && vc->view()->window() && !vc->view()->isHidden()) found = vc;
        for (auto &child : vc->childViewControllers()) walk(child);
    };
    walk(root);
    return found;
}

} // namespace

Console::Layer Console::topLayer()
{
    Layer layer;
    auto &app = UIApplication::sharedApplication();
    if (app.isLockScreenShown()) {
        layer.kind = Layer::Lock;
        layer.root = app.lockScreen();
        lockOwnLayer(layer.root, layer.root, layer.popover);
        for (auto &d : UIDialogView::visibleDialogs())
            if (d->shownOverLock()) layer.dialog = d;
        return layer;
    }
    if (auto d = UIDialogView::topDialog()) {
        layer.kind = Layer::Dialog;
        layer.dialog = d;
        return layer;
    }
    auto window = app.keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return layer;
    UIViewControllerPtr top = root;
    while (auto next = top->presentedViewController()) {
        if (next == top) break;
        top = next;
    }
    if (top != root) {
        layer.kind = Layer::Modal;
        layer.root = top;
        return layer;
    }
    if (auto cover = coveringController(root)) {
        layer.kind = Layer::Cover;
        layer.root = cover;
        return layer;
    }
    auto popovers = UIPopoverController::visiblePopovers();
    if (!popovers.empty()) {
        layer.kind = Layer::Popover;
        layer.popover = popovers.back();
        layer.root = layer.popover->contentViewController();
        // What the popover's content presented in its own context (a
        // picker over the popover's screen) lies over it.
        for (auto next = layer.root ? layer.root->presentedViewController() : nullptr; next && next != layer.root;
             next = next->presentedViewController())
            layer.root = next;
        return layer;
    }
    layer.kind = Layer::Main;
    layer.root = root;
    return layer;
}

namespace {

void renderDialog(const std::shared_ptr<UIDialogView> &d, std::ostringstream &os)
{
    if (auto alert = std::dynamic_pointer_cast<UIAlertView>(d)) {
        os << "== Alert: " << alert->title() << " ==\n";
        if (!alert->message().empty()) os << alert->message() << "\n";
        for (int i = 0; i < alert->numberOfTextFields(); ++i) os << "field " << i + 1 << ": " << alert->textFieldAtIndex(i)->consoleText() << "\n";
    } else {
        os << "== Sheet: " << d->title() << " ==\n";
    }
    std::string buttons;
    for (auto &t : d->shownButtonTitles()) buttons += (buttons.empty() ? "" : " ") + ("[" + t + "]");
    os << "buttons: " << buttons << "\n";
}

void renderController(const UIViewControllerPtr &vc, std::ostringstream &os, bool titled);

// How many rows of the table come before (or after) a row, in table order.
long rowsBefore(UITableView &table, const NSIndexPath &ip)
{
    long n = ip.row;
    for (int s = 0; s < ip.section; ++s) n += table.numberOfRowsInSection(s);
    return n;
}

long rowCount(UITableView &table)
{
    long n = 0;
    for (int s = 0; s < table.numberOfSections(); ++s) n += table.numberOfRowsInSection(s);
    return n;
}

// The rows on screen, as the device draws them: only their cells are read,
// whatever the length of the table. Rows scrolled away are counted above
// and below (tap s.r brings one on screen).
void renderRows(UITableView &table, std::ostringstream &os)
{
    const bool editing = table.isEditing();
    const auto shown = table.indexPathsForVisibleRows();
    const long total = rowCount(table);
    const long above = shown.empty() ? 0 : rowsBefore(table, shown.front());
    const long below = shown.empty() ? 0 : total - rowsBefore(table, shown.back()) - 1;
    if (shown.empty() && total > 0) os << "(" << total << " rows, none on screen)\n";
    if (above > 0) os << "(" << above << " rows above)\n";
    int lastSection = -1;
    for (auto &ip : shown) {
        auto cell = table.cellForRowAtIndexPath(ip);
        if (!cell) continue;
        if (ip.section != lastSection) {
            lastSection = ip.section;
            auto header = table.headerTitleForSection(ip.section);
            if (!header.empty()) os << "[" << header << "]\n";
        }
        os << ip.section << "." << ip.row << "  " << cellText(cell, editing) << "\n";
    }
    if (below > 0) os << "(" << below << " rows below)\n";
    if (editing) os << "(editing)\n";
}

void renderBody(const UIViewControllerPtr &vc, std::ostringstream &os)
{
    std::vector<UIViewPtr> views;
    ownViews(vc->view(), vc.get(), views);
    for (auto &v : views) {
        if (auto table = std::dynamic_pointer_cast<UITableView>(v)) {
            renderRows(*table, os);
            // A progress overlay laid over the rows (a loading cover) is on
            // the screen too.
            for (auto &sub : table->subviews()) {
                if (std::dynamic_pointer_cast<UITableViewCell>(sub)) continue;
                sub->forEachInTree([&](const UIViewPtr &inside) {
                    auto hud = std::dynamic_pointer_cast<UIProgressHUD>(inside);
                    if (hud && hud->isShown() && hud->isVisibleInTree()) os << hud->consoleText() << "\n";
                });
            }
            continue;
        }
        if (v == vc->view()) continue;
        if (std::dynamic_pointer_cast<UIImageView>(v)) continue;
        auto text = v->consoleText();
        if (text.empty()) continue;
        if (auto field = std::dynamic_pointer_cast<UITextField>(v))
            os << "field" << (field->tag() ? " #" + std::to_string(field->tag()) : "") << ": " << text << "\n";
        else
            os << text << "\n";
    }
}

void renderController(const UIViewControllerPtr &vc, std::ostringstream &os, bool titled)
{
    if (auto nav = std::dynamic_pointer_cast<UINavigationController>(vc)) {
        auto top = nav->topViewController();
        if (!top) return;
        if (!nav->isNavigationBarHidden()) {
            std::string bar;
            auto back = nav->backButtonTitle();
            auto &item = top->navigationItem();
            if (!back.empty() && (item.leftBarButtonItems().empty() || item.leftItemsSupplementBackButton()))
                bar += "[< " + back + "] ";
            auto left = itemsLine(item.leftBarButtonItems());
            if (!left.empty()) bar += left + " ";
            std::string title = item.title().empty() ? top->title() : item.title();
            bar += "# " + title;
            auto right = itemsLine(item.rightBarButtonItems());
            if (!right.empty()) bar += " " + right;
            os << bar << "\n";
            for (auto &v : navigationBarViews(nav)) {
                auto text = v->consoleText();
                if (text.empty() || std::dynamic_pointer_cast<UIImageView>(v)) continue;
                if (std::dynamic_pointer_cast<UITextField>(v)) os << "bar field: " << text << "\n";
                else os << "bar: " << text << "\n";
            }
        }
        renderController(top, os, false);
        if (nav->isToolbarShown()) {
            auto tools = itemsLine(top->toolbarItems());
            if (!tools.empty()) os << "toolbar: " << tools << "\n";
        }
        for (auto &bar : addedToolbars(nav)) {
            auto tools = itemsLine(bar->items());
            if (!tools.empty()) os << "toolbar: " << tools << "\n";
        }
        return;
    }
    if (auto split = std::dynamic_pointer_cast<UISplitViewController>(vc)) {
        if (split->isShowingMaster() && split->masterViewController()) {
            os << "-- master --\n";
            renderController(split->masterViewController(), os, true);
        } else if (auto item = split->masterBarButtonItem()) {
            os << "(master hidden: [" << item->consoleText() << "])\n";
        }
        if (split->detailViewController()) {
            os << "-- detail --\n";
            renderController(split->detailViewController(), os, true);
        }
        for (auto &child : split->visibleChildViewControllers())
            if (child != split->masterViewController() && child != split->detailViewController())
                renderController(child, os, true);
        return;
    }
    if (titled && (!vc->navigationItem().title().empty() || !vc->title().empty()))
        os << "# " << (vc->navigationItem().title().empty() ? vc->title() : vc->navigationItem().title()) << "\n";
    renderBody(vc, os);
    for (auto &child : vc->visibleChildViewControllers()) renderController(child, os, true);
}

} // namespace

std::string Console::render()
{
    std::ostringstream os;
    auto layer = topLayer();
    switch (layer.kind) {
    case Layer::Empty: os << "(nothing on screen)\n"; break;
    case Layer::Dialog: renderDialog(layer.dialog, os); break;
    case Layer::Lock:
        os << "== Locked ==\n";
        if (layer.dialog) renderDialog(layer.dialog, os);
        else renderController(layer.root, os, true);
        break;
    case Layer::Modal:
        os << "== Modal ==\n";
        renderController(layer.root, os, true);
        break;
    case Layer::Cover: renderController(layer.root, os, true); break;
    case Layer::Popover:
        os << "== Popover ==\n";
        renderController(layer.root, os, true);
        break;
    case Layer::Main: renderController(layer.root, os, true); break;
    }
    auto &app = UIApplication::sharedApplication();
    if (!app.systemNowPlaying().empty()) os << "(music: " << app.systemNowPlaying() << ")\n";
    if (app.applicationState() == UIApplicationState::Background) os << "(in the background)\n";
    return os.str();
}

bool Console::refuse(const std::string &reason)
{
    out_ << "! " << reason << "\n" << std::flush; // a reader on a pipe sees it at once
    lastRefused_ = true;
    ++refusedCount_;
    return true;
}

void Console::pump() { platform::MainLoop::drain(); }

namespace {

// The controllers that take input in a layer, content first.
std::vector<UIViewControllerPtr> inputControllers(const UIViewControllerPtr &root)
{
    std::vector<UIViewControllerPtr> out;
    leaves(root, out);
    // Leaves (the content) before the containers that hold them.
    std::stable_partition(out.begin(), out.end(), [](const UIViewControllerPtr &vc) { return vc->visibleChildViewControllers().empty(); });
    return out;
}

std::vector<UIBarButtonItemPtr> barItems(const UIViewControllerPtr &root)
{
    std::vector<UIBarButtonItemPtr> out;
    for (auto &nav : navigationControllersIn(root)) {
        auto top = nav->topViewController();
        if (!top) continue;
        for (auto &i : top->navigationItem().leftBarButtonItems()) out.push_back(i);
        for (auto &i : top->navigationItem().rightBarButtonItems()) out.push_back(i);
        if (nav->isToolbarShown())
            for (auto &i : top->toolbarItems()) out.push_back(i);
        for (auto &bar : addedToolbars(nav))
            for (auto &i : bar->items()) out.push_back(i);
    }
    for (auto &vc : inputControllers(root)) {
        if (vc->navigationController()) continue; // its items are in its bar, above
        for (auto &i : vc->navigationItem().leftBarButtonItems()) out.push_back(i);
        for (auto &i : vc->navigationItem().rightBarButtonItems()) out.push_back(i);
    }
    // The split view may sit inside the root's own container; its master
    // button is the way to a hidden master pane either way.
    std::vector<UIViewControllerPtr> pending{root};
    while (!pending.empty()) {
        auto vc = pending.back();
        pending.pop_back();
        if (!vc) continue;
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(vc)) {
            if (!split->isShowingMaster() && split->masterBarButtonItem()) out.push_back(split->masterBarButtonItem());
            continue;
        }
        for (auto &child : vc->childViewControllers()) pending.push_back(child);
    }
    return out;
}

template <typename T>
std::vector<std::shared_ptr<T>> controlsOf(const UIViewControllerPtr &root)
{
    std::vector<std::shared_ptr<T>> out;
    for (auto &vc : inputControllers(root)) {
        std::vector<UIViewPtr> views;
        ownViews(vc->view(), vc.get(), views);
        for (auto &v : views)
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    }
    for (auto &nav : navigationControllersIn(root))
        for (auto &v : navigationBarViews(nav))
            if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
    return out;
}

// A button is named by its title, by what it prints (an image-only button
// by its image name in angle brackets) or by its accessibility label.
bool buttonNamed(UIButton &button, const std::string &name)
{
    return button.currentTitle() == name || button.consoleText() == "[" + name + "]" ||
           (!button.accessibilityLabel().empty() && button.accessibilityLabel() == name);
}

// A view that prints a line of its own and answers touches (a slideshow's
// slide, a page thumbnail), named by that line or its part before ": ".
UIViewPtr viewNamed(const UIViewControllerPtr &root, const std::string &name)
{
    for (auto &v : controlsOf<UIView>(root)) {
        if (!v->isVisibleInTree() || !v->isUserInteractionEnabled() || std::dynamic_pointer_cast<UIControl>(v)) continue;
        auto text = v->consoleText();
        if (text.empty()) continue;
        auto colon = text.find(": ");
        if (text == name || (colon != std::string::npos && text.substr(0, colon) == name)) return v;
    }
    return nullptr;
}

// A finger taps the middle of a view: a tap recognizer on it or on a view
// holding it (up to its controller's view) takes the tap; otherwise the
// touches reach the view and travel up the responder chain.
bool tapView(const UIViewPtr &view)
{
    const CGRect b = view->bounds();
    const CGPoint middle = CGPointMake(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    for (UIViewPtr v = view; v; v = v->superview()) {
        for (auto &r : v->gestureRecognizers())
            if (auto tap = std::dynamic_pointer_cast<UITapGestureRecognizer>(r); tap && tap->isEnabled())
                if (tap->simulateTapAt(middle, view.get())) return true;
        if (v->viewController()) break;
    }
    UIFingers finger(view, {middle});
    if (!finger.touchedSomething()) return false;
    finger.lift();
    return true;
}

// A finger's swipe to the left across a cell, from three quarters of its
// width to a quarter, taken by a pan recognizer watching a visible view of
// the cell. Answers whether one took it.
bool swipeLeftAcross(const UITableViewCellPtr &cell)
{
    std::shared_ptr<UIPanGestureRecognizer> pan;
    cell->forEachInTree([&](const UIViewPtr &v) {
        if (pan || !v->isVisibleInTree() || !v->isUserInteractionEnabled()) return;
        for (auto &r : v->gestureRecognizers())
            if (auto p = std::dynamic_pointer_cast<UIPanGestureRecognizer>(r); p && p->isEnabled()) pan = p;
    });
    if (!pan) return false;
    const CGRect b = cell->bounds();
    const double y = b.origin.y + b.size.height / 2;
    const double from = b.origin.x + b.size.width * 0.75, to = b.origin.x + b.size.width * 0.25;
    return pan->simulatePan(CGPointMake(from, y), {CGPointMake((from + to) / 2, y), CGPointMake(to, y)}, cell.get());
}

// A visible button in a row on screen (the buttons a swipe uncovered),
// by its title.
std::shared_ptr<UIButton> buttonInRow(const std::vector<UITableViewPtr> &tables, const std::string &title)
{
    for (auto &table : tables)
        for (auto &cell : table->visibleCells())
            for (auto &button : cell->subviewsOfType<UIButton>())
                if (button->isVisibleInTree() && buttonNamed(*button, title)) return button;
    return nullptr;
}

// A segment of a segmented control standing in a bar (a navigator's tabs),
// by its title, also in angle brackets (image segments keep their image's
// name as title).
std::optional<std::pair<std::shared_ptr<UISegmentedControl>, int>> segmentInBar(const UIViewControllerPtr &root,
                                                                               const std::string &name)
{
    for (auto &item : barItems(root)) {
        auto seg = std::dynamic_pointer_cast<UISegmentedControl>(item->customView());
        if (!seg || seg->isHidden()) continue;
        for (int i = 0; i < seg->numberOfSegments(); ++i) {
            const auto title = seg->titleForSegmentAtIndex(i);
            if (title == name || "<" + title + ">" == name) return std::make_pair(seg, i);
        }
    }
    return std::nullopt;
}

} // namespace

bool Console::tapRow(UITableView &table, const NSIndexPath &row)
{
    // The gap runs from the end of the previous tap, as the screen saw it,
    // to the start of this one.
    if (lastRowTap_) {
        for (double since = platform::Delay::now() - *lastRowTap_; since >= 0 && since < kFingerGap;
             since = platform::Delay::now() - *lastRowTap_)
            platform::MainLoop::runFor(kFingerGap - since);
    }
    const bool tapped = table.simulateTapRow(row);
    lastRowTap_ = platform::Delay::now();
    return tapped;
}

namespace {

// What a control is called when tap is given exactly what the screen prints
// for it: "[Done]" and "[<name.png>]" (bar buttons, buttons, a dialog's
// buttons) by what the brackets hold, "(title)" and "(*title)" (a segment,
// the chosen one marked) by the title. None when the text is not printed
// that way.
std::optional<std::string> nameOfPrinted(const std::string &printed)
{
    if (printed.size() > 2 && printed.front() == '[' && printed.back() == ']') return printed.substr(1, printed.size() - 2);
    if (printed.size() > 3 && printed.compare(0, 2, "(*") == 0 && printed.back() == ')') return printed.substr(2, printed.size() - 3);
    if (printed.size() > 2 && printed.front() == '(' && printed.back() == ')') return printed.substr(1, printed.size() - 2);
    return std::nullopt;
}

// The part of a printed line before ": " (the whole line when it has none).
std::string lead(const std::string &line) { return line.substr(0, line.find(": ")); }

} // namespace

bool Console::cmdTap(const std::string &arg)
{
    if (arg.empty()) return refuse("tap what? give a row (s.r) or a text");
    // The back button as printed ("[< Folders]").
    if (arg.size() > 4 && arg.compare(0, 3, "[< ") == 0 && arg.back() == ']') return cmdBack();
    if (auto answer = tapNamed(arg)) return *answer;
    if (auto name = nameOfPrinted(arg))
        if (auto answer = tapNamed(*name)) return *answer;
    auto layer = topLayer();
    if (layer.dialog)
        return refuse("no button \"" + arg + "\" on the " + std::string(layer.kind == Layer::Lock ? "lock screen's dialog" : "dialog"));
    if (layer.kind == Layer::Cover) return refuse("only the screen over everything takes a tap now; tap what it shows");
    return refuse(layer.kind == Layer::Lock ? "the screen is locked; no \"" + arg + "\" on the lock screen"
                                            : "nothing called \"" + arg + "\" on this screen");
}

std::optional<bool> Console::tapNamed(const std::string &arg)
{
    auto layer = topLayer();
    if (layer.dialog) {
        if (layer.dialog->simulateTapButtonWithTitle(arg)) return false;
        return std::nullopt;
    }
    if (!layer.root) return refuse("nothing on screen");
    if (layer.kind == Layer::Cover) {
        // It takes every touch: a line it prints, whole or by its part
        // before ": " (what follows may have changed since it printed).
        for (auto &v : controlsOf<UIView>(layer.root)) {
            auto text = v->consoleText();
            if (text.empty() || !v->isVisibleInTree() || (text != arg && lead(text) != lead(arg))) continue;
            if (!tapView(v)) return refuse("\"" + arg + "\" takes no tap");
            return false;
        }
        return std::nullopt;
    }
    auto controllers = inputControllers(layer.root);
    auto tables = tablesOf(controllers);
    if (auto row = parseRow(arg)) {
        for (auto &table : tables) {
            if (row->section < table->numberOfSections() && row->row < table->numberOfRowsInSection(row->section)) {
                if (!tapRow(*table, *row)) return refuse("row " + arg + " cannot be selected now");
                return false;
            }
        }
        return refuse(layer.kind == Layer::Lock ? "the screen is locked; no row " + arg + " on the lock screen"
                                                : "no row " + arg + " on this screen");
    }
    if (arg == "Delete")
        for (auto &table : tables)
            if (table->simulateTapDeleteConfirmation()) return false;
    // A row whose label is the text: a switch in it is what the finger
    // meets; otherwise the row itself is tapped.
    auto tapNamedRow = [&](UITableView &table, const NSIndexPath &ip, const UITableViewCellPtr &cell) {
        if (cell && cell->textLabel()->text() == arg)
            if (auto inside = cell->subviewsOfType<UISwitch>(); !inside.empty()) {
                if (!inside.front()->simulateToggle()) return refuse("\"" + arg + "\" is disabled");
                return false;
            }
        if (!tapRow(table, ip)) return refuse("row \"" + arg + "\" cannot be selected now");
        return false;
    };
    // What the finger meets on screen comes first: a row, a button, a
    // segment, a bar item, a view; only then the rows scrolled away.
    for (auto &table : tables)
        for (auto &ip : table->indexPathsForVisibleRows())
            if (auto cell = table->cellForRowAtIndexPath(ip); cell && rowLabel(cell) == arg)
                return tapNamedRow(*table, ip, cell);
    for (auto &button : controlsOf<UIButton>(layer.root)) {
        if (buttonNamed(*button, arg)) {
            if (!button->simulateTap()) return refuse("\"" + arg + "\" is disabled");
            return false;
        }
    }
    if (auto button = buttonInRow(tables, arg)) {
        if (!button->simulateTap()) return refuse("\"" + arg + "\" is disabled");
        return false;
    }
    // A segment of a segmented control standing in a row (a form's choice).
    auto segmentInRow = [&](const UITableViewCellPtr &cell) -> std::optional<std::pair<std::shared_ptr<UISegmentedControl>, int>> {
        for (auto &seg : cell->subviewsOfType<UISegmentedControl>())
            for (int i = 0; i < seg->numberOfSegments(); ++i)
                if (seg->titleForSegmentAtIndex(i) == arg) return std::make_pair(seg, i);
        return std::nullopt;
    };
    auto selectSegment = [&](const std::pair<std::shared_ptr<UISegmentedControl>, int> &found) {
        if (!found.first->simulateSelectSegment(found.second)) return refuse("\"" + arg + "\" is disabled");
        return false;
    };
    for (auto &table : tables)
        for (auto &cell : table->visibleCells())
            if (auto found = segmentInRow(cell)) return selectSegment(*found);
    for (auto &seg : controlsOf<UISegmentedControl>(layer.root))
        for (int i = 0; i < seg->numberOfSegments(); ++i)
            if (seg->titleForSegmentAtIndex(i) == arg) {
                if (!seg->simulateSelectSegment(i)) return refuse("\"" + arg + "\" is disabled");
                return false;
            }
    for (auto &item : barItems(layer.root))
        if (item->consoleText() == arg || item->title() == arg) {
            if (!item->simulateTap()) return refuse("\"" + arg + "\" does nothing now");
            return false;
        }
    if (auto found = segmentInBar(layer.root, arg)) {
        if (!found->first->simulateSelectSegment(found->second)) return refuse("\"" + arg + "\" is disabled");
        return false;
    }
    if (auto view = viewNamed(layer.root, arg)) {
        if (!tapView(view)) return refuse("\"" + arg + "\" takes no tap");
        return false;
    }
    // Off screen: a row by its name, then a segment in a row.
    for (auto &table : tables)
        if (auto ip = rowOffScreenNamed(table, arg)) {
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, UITableViewScrollPosition::None, false);
            return tapNamedRow(*table, *ip, table->cellForRowAtIndexPath(*ip));
        }
    for (auto &table : tables) {
        std::optional<std::pair<std::shared_ptr<UISegmentedControl>, int>> found;
        findRow(table, [&](const NSIndexPath &, const UITableViewCellPtr &cell) {
            found = segmentInRow(cell);
            return found.has_value();
        });
        if (found) return selectSegment(*found);
    }
    return std::nullopt;
}

bool Console::cmdButton(const std::string &arg)
{
    if (arg.empty()) return refuse("button what? give its title");
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    for (auto &item : barItems(layer.root)) {
        if (item->consoleText() == arg || item->title() == arg ||
            (!item->accessibilityLabel().empty() && item->accessibilityLabel() == arg)) {
            if (!item->simulateTap()) return refuse("\"" + arg + "\" does nothing now");
            return false;
        }
    }
    if (arg == "Back" || arg.rfind("< ", 0) == 0) return cmdBack();
    auto controllers = inputControllers(layer.root);
    if (arg == "Delete")
        for (auto &table : tablesOf(controllers))
            if (table->simulateTapDeleteConfirmation()) return false;
    for (auto &button : controlsOf<UIButton>(layer.root)) {
        if (buttonNamed(*button, arg)) {
            if (!button->simulateTap()) return refuse("\"" + arg + "\" is disabled");
            return false;
        }
    }
    if (auto found = segmentInBar(layer.root, arg)) {
        if (!found->first->simulateSelectSegment(found->second)) return refuse("\"" + arg + "\" is disabled");
        return false;
    }
    if (auto button = buttonInRow(tablesOf(controllers), arg)) {
        if (!button->simulateTap()) return refuse("\"" + arg + "\" is disabled");
        return false;
    }
    return refuse(layer.kind == Layer::Lock ? "the screen is locked; no button \"" + arg + "\" on the lock screen"
                                            : "no button \"" + arg + "\" on this screen");
}

bool Console::cmdBack()
{
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    // The back button is hidden under a screen that covers everything: the
    // finger that reaches for it lands on that screen.
    if (layer.kind == Layer::Cover) {
        if (!tapView(layer.root->view())) return refuse("the screen over everything takes no tap");
        return false;
    }
    auto navs = navigationControllersIn(layer.root);
    for (auto it = navs.rbegin(); it != navs.rend(); ++it)
        if ((*it)->simulateBack()) return false;
    return refuse(layer.kind == Layer::Lock ? "the screen is locked" : "there is no back button here");
}

// A text field a command names, and where it stands: in a table row (which
// may be scrolled away; the field is then the one its cell showed) or among
// the layer's own views.
struct Console::FieldSpot {
    std::shared_ptr<UITextField> field;
    UITableViewPtr table;
    std::optional<NSIndexPath> row;
    std::size_t indexInCell = 0;
};

std::optional<Console::FieldSpot> Console::findField(const std::string &name)
{
    auto layer = topLayer();
    std::vector<FieldSpot> spots;
    std::vector<std::string> rowLabels; // beside spots: the label of a field's row
    if (layer.dialog) {
        auto alert = std::dynamic_pointer_cast<UIAlertView>(layer.dialog);
        for (int i = 0; alert && i < alert->numberOfTextFields(); ++i) spots.push_back({alert->textFieldAtIndex(i), nullptr, std::nullopt, 0});
    } else if (layer.root) {
        for (auto &f : controlsOf<UITextField>(layer.root)) spots.push_back({f, nullptr, std::nullopt, 0});
        for (auto &table : tablesOf(inputControllers(layer.root)))
            forEachRow(table, [&](const NSIndexPath &ip, const UITableViewCellPtr &cell) {
                auto inside = cell->subviewsOfType<UITextField>();
                for (std::size_t k = 0; k < inside.size(); ++k) {
                    spots.push_back({inside[k], table, ip, k});
                    rowLabels.resize(spots.size());
                    rowLabels.back() = cell->textLabel()->text();
                }
                return false;
            });
    }
    rowLabels.resize(spots.size());
    auto pick = [&](const std::function<bool(std::size_t)> &match) -> std::optional<FieldSpot> {
        std::optional<FieldSpot> found;
        for (std::size_t i = 0; i < spots.size(); ++i)
            if (match(i)) found = spots[i];
        return found;
    };
    auto first = [&](const std::function<bool(std::size_t)> &match) -> std::optional<FieldSpot> {
        for (std::size_t i = 0; i < spots.size(); ++i)
            if (match(i)) return spots[i];
        return std::nullopt;
    };
    if (auto row = parseRow(name)) {
        // The row of the first table that has it, as tap names rows.
        for (auto &table : tablesOf(layer.dialog || !layer.root ? std::vector<UIViewControllerPtr>{} : inputControllers(layer.root)))
            if (row->section < table->numberOfSections() && row->row < table->numberOfRowsInSection(row->section))
                return first([&](std::size_t i) { return spots[i].table == table && spots[i].row == *row; });
        return std::nullopt;
    }
    std::optional<FieldSpot> spot;
    if (name.size() > 1 && name[0] == '#') {
        int tag = std::atoi(name.c_str() + 1);
        spot = pick([&](std::size_t i) { return spots[i].field->tag() == tag; });
    } else if (!name.empty() && std::all_of(name.begin(), name.end(), ::isdigit)) {
        std::size_t n = static_cast<std::size_t>(std::atoi(name.c_str()));
        if (n >= 1 && n <= spots.size()) spot = spots[n - 1];
    }
    if (!spot) spot = pick([&](std::size_t i) { return spots[i].field->placeholder() == name; });
    if (!spot) spot = first([&](std::size_t i) { return spots[i].row && rowLabels[i] == name; });
    return spot;
}

// Brings a field in a row on screen as a finger scrolling the table would,
// and answers the field its cell shows there; none when the row cannot be
// brought on screen (why says so).
std::shared_ptr<UITextField> Console::reachField(const FieldSpot &spot, std::string &why)
{
    if (!spot.row) return spot.field;
    const auto &row = *spot.row;
    const std::string name = std::to_string(row.section) + "." + std::to_string(row.row);
    if (!spot.table->cellForRowAtIndexPath(row) && !spot.table->isScrollEnabled()) {
        why = "row " + name + " is off screen and its table does not scroll";
        return nullptr;
    }
    spot.table->scrollToRowAtIndexPathAtScrollPositionAnimated(row, UITableViewScrollPosition::None, false);
    auto cell = spot.table->cellForRowAtIndexPath(row);
    if (!cell || !spot.table->isVisibleInTree()) {
        why = "row " + name + " cannot be brought on screen";
        return nullptr;
    }
    auto inside = cell->subviewsOfType<UITextField>();
    if (spot.indexInCell >= inside.size()) {
        why = "row " + name + " shows no field now";
        return nullptr;
    }
    return inside[spot.indexInCell];
}

bool Console::cmdType(const std::string &arg)
{
    auto space = arg.find(' ');
    std::string name = space == std::string::npos ? arg : arg.substr(0, space);
    std::string text = space == std::string::npos ? std::string{} : arg.substr(space + 1);
    auto spot = name.empty() ? std::nullopt : findField(name);
    // The command is echoed here, once the field is known: what goes into a
    // secure field (and anything typed into a field that is not found) is
    // shown as one "*" per character, never in clear.
    std::string shown = spot && !spot->field->isSecureTextEntry() ? text : std::string(utf16Length(text), '*');
    out_ << "> type" << (name.empty() ? "" : " " + name) << (text.empty() ? "" : " " + shown) << "\n";
    if (name.empty()) return refuse("type into what? give a field (row s.r, placeholder, row label, #tag or number) and the text");
    if (!spot)
        return refuse(topLayer().kind == Layer::Lock ? "the screen is locked; no field \"" + name + "\" on the lock screen"
                                                     : "no field \"" + name + "\" here");
    std::string why;
    auto field = reachField(*spot, why);
    if (!field) return refuse("cannot type into \"" + name + "\": " + why);
    // Clear what is there as a user would, then type the new text.
    while (!field->text().empty())
        if (!field->simulateBackspace()) break;
    if (!field->simulateTyping(text)) return refuse("the field \"" + name + "\" does not take text now");
    return false;
}

bool Console::cmdReturn(const std::string &arg)
{
    if (arg.empty()) return refuse("return in what? give a field (row s.r, placeholder, row label, #tag or number)");
    auto spot = findField(arg);
    if (!spot)
        return refuse(topLayer().kind == Layer::Lock ? "the screen is locked; no field \"" + arg + "\" on the lock screen"
                                                     : "no field \"" + arg + "\" here");
    std::string why;
    auto field = spot->field->isEditing() ? spot->field : reachField(*spot, why);
    if (!field) return refuse("cannot press return in \"" + arg + "\": " + why);
    // The return key belongs to the keyboard of the field being edited.
    if (!field->isEditing() && (!field->isVisibleInTree() || !field->becomeFirstResponder()))
        return refuse("the field \"" + arg + "\" does not take input now");
    if (!field->simulateReturn()) return refuse("the return key does nothing in \"" + arg + "\" now");
    return false;
}

bool Console::cmdAlert(const std::string &arg)
{
    auto layer = topLayer();
    if (!layer.dialog) return refuse("no alert or sheet is shown");
    if (layer.dialog->simulateTapButtonWithTitle(arg)) return false;
    if (auto row = parseRow("0." + arg); row && !arg.empty())
        if (layer.dialog->simulateTapButtonAtIndex(row->row)) return false;
    return refuse("the dialog has no button \"" + arg + "\"");
}

bool Console::cmdSwipe(const std::string &arg)
{
    auto row = parseRow(arg);
    if (!row) return refuse("swipe takes a row: s.r");
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    for (auto &table : tablesOf(inputControllers(layer.root)))
        if (row->section < table->numberOfSections() && row->row < table->numberOfRowsInSection(row->section)) {
            // The finger meets the row's own content first: a row that
            // follows a pan itself (to uncover buttons behind it) takes the
            // swipe; otherwise the table offers its delete confirmation.
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(*row, UITableViewScrollPosition::None, false);
            if (auto cell = table->cellForRowAtIndexPath(*row))
                if (swipeLeftAcross(cell)) return false;
            if (!table->simulateSwipeRow(*row)) return refuse("row " + arg + " takes no swipe (it cannot be deleted)");
            return false;
        }
    return refuse("no row " + arg + " on this screen");
}

bool Console::cmdAccessory(const std::string &arg)
{
    auto row = parseRow(arg);
    if (!row) return refuse("accessory takes a row: s.r");
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    for (auto &table : tablesOf(inputControllers(layer.root)))
        if (row->section < table->numberOfSections() && row->row < table->numberOfRowsInSection(row->section)) {
            if (!table->simulateTapAccessory(*row)) return refuse("row " + arg + " has no accessory control");
            return false;
        }
    return refuse("no row " + arg + " on this screen");
}

bool Console::cmdWaitfor(const std::string &arg, bool untilGone)
{
    const std::string name = untilGone ? "waitgone" : "waitfor";
    // "waitfor <text> [seconds]": the last word is the time-out when it is a
    // number, else the whole argument is the text. A text in double quotes
    // is taken whole ("waitfor \"photos 2\""). waitgone reads the same.
    std::string text = arg;
    std::string secondsText = "10";
    double seconds = 10;
    std::string rest;
    if (arg.size() >= 2 && arg.front() == '"') {
        auto close = arg.find('"', 1);
        if (close == std::string::npos) return refuse(name + " \"<text>\" [seconds]: the quote is not closed");
        text = arg.substr(1, close - 1);
        rest = trim(arg.substr(close + 1));
        if (!rest.empty()) rest = " " + rest;
    }
    const std::string &timed = rest.empty() ? arg : rest;
    if (auto space = timed.find_last_of(' '); space != std::string::npos) {
        std::string last = timed.substr(space + 1);
        char *end = nullptr;
        double value = std::strtod(last.c_str(), &end);
        if (!last.empty() && end && !*end && value >= 0 && value <= 3600) {
            seconds = value;
            secondsText = last;
            if (rest.empty()) text = trim(arg.substr(0, space));
        }
    }
    if (text.empty()) return refuse(name + " <text> [seconds]");
    // A row scrolled away still counts: waitfor brings it on screen, as a
    // finger scrolling to it would; waitgone waits until no row has it. A
    // termination signal ends the wait at once; the session then ends as
    // quit ends it, not as a refused command.
    RowSearch search;
    search.text = text;
    bool reached = platform::MainLoop::runUntil(
        [&] {
            if (terminationSignalled()) return true;
            if (render().find(text) != std::string::npos) {
                search.passEnded = false;
                return !untilGone;
            }
            auto off = lookForRowOffScreen(search);
            if (off && !untilGone)
                off->first->scrollToRowAtIndexPathAtScrollPositionAnimated(off->second, UITableViewScrollPosition::None, false);
            if (off) return !untilGone;
            // Gone once a whole pass has found the text nowhere.
            return untilGone && search.passEnded;
        },
        seconds);
    if (terminationSignalled())
        return false;
    if (!reached)
        return refuse("\"" + text + (untilGone ? "\" still shows after " : "\" did not show within ") + secondsText + " s");
    return false;
}

std::optional<std::pair<UITableViewPtr, NSIndexPath>> Console::lookForRowOffScreen(RowSearch &search)
{
    // Rows read in one look: a screenful or so. Each row read makes its
    // cell, which costs a rich row (a transfer's bar and buttons) real
    // time: the loop's other blocks go on between looks.
    constexpr int kRowsPerLook = 64;
    auto layer = topLayer();
    std::vector<UITableViewPtr> tables;
    if (!layer.dialog && layer.root) tables = tablesOf(inputControllers(layer.root));
    std::vector<const UITableView *> names;
    for (auto &table : tables) names.push_back(table.get());
    if (names != search.tables) {
        // Other tables than the pass began with: a new pass.
        search.tables = names;
        search.table = 0;
        search.next = NSIndexPath{0, 0};
    }
    int budget = kRowsPerLook;
    while (search.table < tables.size() && budget > 0) {
        auto &table = tables[search.table];
        const bool editing = table->isEditing();
        const auto shown = table->indexPathsForVisibleRows();
        std::optional<NSIndexPath> hit;
        auto next = table->visitRowsFrom(search.next, budget, [&](const NSIndexPath &ip, const UITableViewCellPtr &cell) {
            --budget;
            if (std::find(shown.begin(), shown.end(), ip) == shown.end() &&
                (cellText(cell, editing).find(search.text) != std::string::npos ||
                 table->headerTitleForSection(ip.section).find(search.text) != std::string::npos))
                hit = ip;
            return hit.has_value();
        });
        if (hit) {
            search.table = 0;
            search.next = NSIndexPath{0, 0};
            search.passEnded = false;
            return std::make_pair(table, *hit);
        }
        if (next) {
            search.next = *next;
            break;
        }
        ++search.table;
        search.next = NSIndexPath{0, 0};
    }
    if (search.table >= tables.size()) {
        // The pass reached the end: the next look starts another.
        search.passEnded = true;
        search.table = 0;
        search.next = NSIndexPath{0, 0};
    } else {
        // More rows to read: the wait looks again at once, after a turn of
        // the loop, rather than after its pause. One wake-up at a time, so
        // the loop's other blocks take their turns between looks.
        if (!search.wakePosted) search.wakePosted = std::make_shared<bool>(false);
        if (!*search.wakePosted) {
            *search.wakePosted = true;
            platform::dispatch::async(platform::dispatch::main(), [posted = search.wakePosted] { *posted = false; });
        }
    }
    return std::nullopt;
}

bool Console::cmdOutside()
{
    auto layer = topLayer();
    if (layer.kind == Layer::Lock && !layer.popover && !layer.dialog) return refuse("the screen is locked");
    if (auto sheet = std::dynamic_pointer_cast<UIActionSheet>(layer.dialog)) {
        if (sheet->simulateTapOutside()) return false;
        return refuse("a tap outside this sheet does nothing");
    }
    if (layer.dialog) return refuse("an alert is shown; answer it with: alert <button>");
    if (layer.popover) {
        if (layer.popover->simulateTapOutside()) return false;
        return refuse("the popover stays open");
    }
    return refuse("no popover or sheet to close");
}

bool Console::cmdRotate(const std::string &arg)
{
    if (arg == "portrait") UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait);
    else if (arg == "landscape") UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    else return refuse("rotate portrait|landscape");
    return false;
}

bool Console::cmdRemote(const std::string &arg)
{
    UIEventSubtype subtype;
    if (arg == "play") subtype = UIEventSubtype::RemoteControlPlay;
    else if (arg == "pause") subtype = UIEventSubtype::RemoteControlPause;
    else if (arg == "next") subtype = UIEventSubtype::RemoteControlNextTrack;
    else if (arg == "prev") subtype = UIEventSubtype::RemoteControlPreviousTrack;
    else return refuse("remote play|pause|next|prev");
    if (!UIApplication::sharedApplication().simulateRemoteControlEvent(subtype))
        return refuse("the application does not take remote-control events now");
    return false;
}

bool Console::cmdWait(const std::string &arg)
{
    char *end = nullptr;
    double seconds = std::strtod(arg.c_str(), &end);
    if (arg.empty() || (end && *end) || !(seconds >= 0) || seconds > 3600) return refuse("wait <seconds> (0 to 3600)");
    // A termination signal ends the wait at once.
    platform::MainLoop::runUntil([] { return terminationSignalled(); }, seconds);
    return false;
}

bool Console::cmdWaitfreed(const std::string &arg)
{
    double seconds = 10;
    if (!arg.empty()) {
        char *end = nullptr;
        seconds = std::strtod(arg.c_str(), &end);
        if ((end && *end) || !(seconds >= 0) || seconds > 3600) return refuse("waitfreed [seconds] (0 to 3600)");
    }
    // What the screens that went let go of (a large text, a large listing)
    // is freed on workers; the wait ends once it is freed and its memory
    // given back. A termination signal ends it at once.
    bool freed = platform::MainLoop::runUntil(
        [] { return terminationSignalled() || platform::largeReleasesUnderWay() == 0; }, seconds);
    if (terminationSignalled()) return false;
    if (!freed) return refuse("memory let go was still being freed after " + (arg.empty() ? "10" : arg) + " s");
    return false;
}

// --- Text views

namespace {

// The first view of its kind that shows on the top layer (none under a
// dialog).
template <typename T>
std::shared_ptr<T> firstVisibleOf(const UIViewControllerPtr &root, bool dialog)
{
    if (dialog || !root) return nullptr;
    for (auto &view : controlsOf<T>(root))
        if (view->isVisibleInTree()) return view;
    return nullptr;
}

} // namespace

std::shared_ptr<UITextView> Console::textViewOfTopLayer()
{
    auto layer = topLayer();
    return firstVisibleOf<UITextView>(layer.root, bool(layer.dialog));
}

bool Console::cmdEdit(const std::string &arg)
{
    auto view = textViewOfTopLayer();
    if (!view) return refuse("no text view to edit");
    if (!view->isEditable()) return refuse("the text view is not editable");
    for (std::size_t i = 0; i < arg.size(); ++i) {
        std::size_t n = 1;
        unsigned char c = static_cast<unsigned char>(arg[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        std::string unit = arg.substr(i, n);
        i += n - 1;
        if (unit == "\\" && i + 1 < arg.size()) {
            char escaped = arg[++i];
            if (escaped == 'b') {
                view->simulateBackspace();
                continue;
            }
            unit = escaped == 'n' ? "\n" : escaped == 't' ? "\t" : std::string(1, escaped);
        }
        view->simulateTyping(unit);
        pump();
    }
    return false;
}

bool Console::cmdSelect(const std::string &arg)
{
    auto view = textViewOfTopLayer();
    if (!view) return refuse("no text view to select in");
    std::istringstream in(arg);
    long long location = -1, length = 0;
    if (!(in >> location) || location < 0) return refuse("select <location> [<length>]");
    if (!(in >> length)) length = 0;
    if (length < 0) return refuse("select <location> [<length>]");
    view->setSelectedRange({static_cast<std::size_t>(location), static_cast<std::size_t>(length)});
    return false;
}

bool Console::cmdScroll(const std::string &arg)
{
    if (arg == "up" || arg == "down" || parseRow(arg)) {
        if (auto layer = topLayer(); !layer.dialog && layer.root && !tablesOf(inputControllers(layer.root)).empty())
            return scrollTable(arg);
    }
    if (auto web = webViewOfTopLayer(); web && !textViewOfTopLayer()) return scrollWebView(*web, arg);
    auto view = textViewOfTopLayer();
    if (!view) return refuse("no table, text or web view to scroll");
    if (arg == "up" || arg == "down") {
        // A screenful, as a finger's flick, stopping at either end.
        const double page = view->bounds().size.height;
        const double bottom = std::max(0.0, view->contentSize().height - page);
        const double y = std::clamp(view->contentOffset().y + (arg == "down" ? page : -page), 0.0, bottom);
        view->setContentOffsetAnimated(CGPointMake(view->contentOffset().x, y), false);
        return false;
    }
    long long line = std::atoll(arg.c_str());
    if (line < 1) return refuse("scroll up|down|<s.r>|<line> (a text line from 1)");
    // A line far down a long text is looked for, and the text before it
    // laid out, a part at a time with the loop turning between, as a finger
    // scrolling there would let it: done at once, a text that is still
    // being laid out held the screen for seconds. A laid-out text's index of
    // lines says where the line starts; else the line ends are counted a
    // stretch of units a turn, so that a long line is not walked in one.
    auto storage = view->textStorage();
    const uint64_t edits = storage->characterEditCount();
    auto changed = [&] { return view->textStorage() != storage || storage->characterEditCount() != edits; };
    auto layout = view->layoutManager();
    const std::size_t length = storage->length();
    std::size_t start = length;
    if (line == 1) {
        start = 0;
    } else if (layout->layoutIsComplete()) {
        const auto wanted = static_cast<std::size_t>(line - 1);
        if (wanted < layout->numberOfTextLines()) start = layout->characterRangeOfTextLine(wanted).location;
    } else {
        constexpr std::size_t kUnitsPerTurn = std::size_t(1) << 22;
        long long n = 1; // lines begun before `from`
        for (std::size_t from = 0; from < length;) {
            const std::size_t to = std::min(length, from + kUnitsPerTurn);
            for (std::size_t k = from; k < to;) {
                std::u16string_view run = storage->contiguousUnitsFrom(k, to);
                for (std::size_t i = 0; i < run.size(); ++i) {
                    const char16_t c = run[i];
                    if (!isLineTerminator(c)) continue;
                    const std::size_t at = k + i;
                    // A CR LF pair ends one line, at its LF; a terminator at
                    // the text's end starts no line after it.
                    if (c == u'\r' && at + 1 < length && storage->characterAtIndex(at + 1) == u'\n') continue;
                    if (at + 1 < length && ++n == line) {
                        start = at + 1;
                        break;
                    }
                }
                if (start != length) break;
                k += run.size();
            }
            if (start != length) break;
            from = to;
            if (from < length) {
                pump();
                if (changed()) return refuse("the text changed while it was scrolled");
            }
        }
    }
    const std::size_t slice = layout->layoutSliceUnits();
    for (std::size_t at = slice; at < start && !layout->layoutIsComplete(); at += slice) {
        layout->lineFragmentRectForGlyphAtIndex(at);
        pump();
        if (changed()) return refuse("the text changed while it was scrolled");
    }
    CGRect fragment = layout->lineFragmentRectForGlyphAtIndex(start);
    view->setContentOffsetAnimated(CGPointMake(view->contentOffset().x, fragment.origin.y + view->textContainerInset().top), false);
    return false;
}

std::shared_ptr<UIWebView> Console::webViewOfTopLayer()
{
    auto layer = topLayer();
    return firstVisibleOf<UIWebView>(layer.root, bool(layer.dialog));
}

// A web view's page moves by a screenful of its lines, stopping at either
// end, or brings a line to the top.
bool Console::scrollWebView(UIWebView &web, const std::string &arg)
{
    auto &scroll = *web.scrollView();
    const double screen = double(web.linesOnScreen()) * UIWebView::kLineHeight;
    const double bottom = std::max(0.0, double(web.pageLines().size()) * UIWebView::kLineHeight - screen);
    double y = 0;
    if (arg == "up" || arg == "down") {
        y = scroll.contentOffset().y + (arg == "down" ? screen : -screen);
    } else {
        long long line = std::atoll(arg.c_str());
        if (line < 1) return refuse("scroll up|down|<line> (a line of the page from 1)");
        y = double(line - 1) * UIWebView::kLineHeight;
    }
    scroll.setContentOffsetAnimated(CGPointMake(scroll.contentOffset().x, std::clamp(y, 0.0, bottom)), false);
    return false;
}

bool Console::scrollTable(const std::string &arg)
{
    auto tables = tablesOf(inputControllers(topLayer().root));
    if (auto row = parseRow(arg)) {
        for (auto &table : tables)
            if (row->section < table->numberOfSections() && row->row < table->numberOfRowsInSection(row->section)) {
                if (!table->isScrollEnabled()) return refuse("the table of row " + arg + " does not scroll");
                table->scrollToRowAtIndexPathAtScrollPositionAnimated(*row, UITableViewScrollPosition::Top, false);
                return false;
            }
        return refuse("no row " + arg + " on this screen");
    }
    // The first table that can move that way, by a screenful, stopping at
    // either end as a finger's flick does.
    const bool down = arg == "down";
    for (auto &table : tables) {
        if (!table->isScrollEnabled() || !table->isVisibleInTree()) continue;
        const double page = table->bounds().size.height;
        const double top = -table->contentInset().top;
        const double bottom = std::max(top, table->contentSize().height + table->contentInset().bottom - page);
        const double from = table->contentOffset().y;
        const double to = std::clamp(from + (down ? page : -page), top, bottom);
        if (std::abs(to - from) < 0.5) continue;
        table->setContentOffsetAnimated(CGPointMake(table->contentOffset().x, to), false);
        return false;
    }
    return refuse(down ? "nothing below to scroll to" : "nothing above to scroll to");
}

bool Console::cmdMemory()
{
    UIApplication::sharedApplication().simulateMemoryWarning();
    return false;
}

bool Console::cmdSlide(const std::string &arg)
{
    const std::string usage = "slide <n|#tag> <value> (the n-th slider or page strip on screen, from 1)";
    std::istringstream in(arg);
    std::string which;
    double value = 0;
    if (!(in >> which >> value) || !std::isfinite(value)) return refuse(usage);
    if (std::string extra; in >> extra) return refuse(usage);
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    std::vector<UIViewPtr> slidable;
    for (auto &v : controlsOf<UIView>(layer.root))
        if (v->takesSlide()) slidable.push_back(v);
    UIViewPtr target;
    if (which.size() > 1 && which[0] == '#') {
        const int tag = std::atoi(which.c_str() + 1);
        for (auto &v : slidable)
            if (!target && v->tag() == tag) target = v;
    } else if (!which.empty() && std::all_of(which.begin(), which.end(), ::isdigit)) {
        const std::size_t n = static_cast<std::size_t>(std::atoi(which.c_str()));
        if (n >= 1 && n <= slidable.size()) target = slidable[n - 1];
    } else {
        return refuse(usage);
    }
    if (!target) return refuse("no slider " + which + " on this screen (" + std::to_string(slidable.size()) + " shown)");
    if (!target->simulateSlideTo(value)) return refuse("slider " + which + " does not take " + arg.substr(arg.find(' ') + 1));
    return false;
}

bool Console::cmdPage(const std::string &arg)
{
    if (arg != "next" && arg != "prev") return refuse("page next|prev");
    auto layer = topLayer();
    if (layer.dialog) return refuse("a dialog is shown; answer it with: alert <button>");
    if (!layer.root) return refuse("nothing on screen");
    // The first visible paging view of the content (also one a view of the
    // content hosts for a controller of its own, a PDF's pages); a swipe by
    // one page of its width, as the user's finger would make it.
    for (auto &vc : inputControllers(layer.root)) {
        std::shared_ptr<UIScrollView> pager;
        vc->view()->forEachInTree([&](const UIViewPtr &v) {
            auto scroll = std::dynamic_pointer_cast<UIScrollView>(v);
            if (!pager && scroll && scroll->isPagingEnabled() && scroll->isVisibleInTree()) pager = scroll;
        });
        if (!pager) continue;
        const double width = pager->frame().size.width;
        const double x = pager->contentOffset().x + (arg == "next" ? width : -width);
        if (x < 0 || x + width > pager->contentSize().width + 0.5) return refuse("no " + arg + " page");
        if (!pager->simulateSwipeToOffset(CGPointMake(x, pager->contentOffset().y))) return refuse("the pages do not scroll");
        return false;
    }
    return refuse("no paging view on this screen");
}

namespace {

std::string hexColour(const UIColor &c)
{
    char buf[8];
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c.red), byte(c.green), byte(c.blue));
    return buf;
}

} // namespace

bool Console::cmdRuns(const std::string &arg)
{
    auto view = textViewOfTopLayer();
    if (!view) return refuse("no text view");
    auto storage = view->textStorage();
    NSRange range = view->visibleCharacterRange();
    if (!arg.empty()) {
        std::istringstream in(arg);
        long long location = -1, length = -1;
        if (!(in >> location >> length) || location < 0 || length < 0 || !(in >> std::ws).eof())
            return refuse("runs [<location> <length>]");
        const auto len = static_cast<long long>(storage->length());
        location = std::min(location, len);
        range = NSMakeRange(static_cast<std::size_t>(location),
                            static_cast<std::size_t>(std::min(length, len - location)));
    }
    // The lines through the range, each clipped to it: a long line is
    // printed only where it is on screen. Its number and where it starts
    // come from the layout's index of lines, not from walking the text.
    auto layout = view->layoutManager();
    std::size_t lineNumber = layout->textLineIndexForCharacterAtIndex(range.location) + 1;
    std::size_t lineStart = layout->startOfTextLineForCharacterAtIndex(range.location);
    std::ostringstream os;
    auto printRuns = [&](NSRange piece) {
        storage->enumerateAttributesInRange(piece, [&](NSRange run, const NSTextAttributes &a) {
            if (!a.foregroundColor && !a.backgroundColor) return true;
            os << lineNumber << " " << run.location - lineStart + 1 << "+" << run.length;
            if (a.foregroundColor) os << " fg=" << hexColour(*a.foregroundColor);
            if (a.backgroundColor) os << " bg=" << hexColour(*a.backgroundColor);
            os << "\n";
            return true;
        });
    };
    const std::size_t end = NSMaxRange(range);
    std::size_t pieceStart = range.location;
    for (std::size_t i = range.location; i < end; ++i) {
        const char16_t c = storage->characterAtIndex(i);
        if (!isLineTerminator(c)) continue;
        // A CR LF pair ends one line, at its LF.
        if (c == u'\r' && i + 1 < storage->length() && storage->characterAtIndex(i + 1) == u'\n') continue;
        printRuns(NSMakeRange(pieceStart, i + 1 - pieceStart));
        pieceStart = lineStart = i + 1;
        ++lineNumber;
    }
    if (pieceStart < end || range.length == 0) printRuns(NSMakeRange(pieceStart, end - pieceStart));
    // The runs the text has elsewhere are counted, not printed.
    const std::size_t elsewhere = storage->numberOfColouredRunsInRange(NSMakeRange(0, storage->length())) -
                                  storage->numberOfColouredRunsInRange(range);
    if (elsewhere > 0) os << "(" << elsewhere << " more " << (elsewhere == 1 ? "run" : "runs") << " elsewhere)\n";
    out_ << os.str();
    return false;
}

// --- Key row

bool Console::cmdKey(const std::string &arg)
{
    std::istringstream in(arg);
    long tag = 0, choice = 0;
    if (!(in >> tag)) return refuse("key <tag> [<choice 1 to 5>]");
    if (in >> choice) {
        if (choice < 1 || choice > 5) return refuse("key <tag> [<choice 1 to 5>]");
    } else if (!in.eof()) {
        return refuse("key <tag> [<choice 1 to 5>]");
    }
    auto view = textViewOfTopLayer();
    if (!view) return refuse("no text view with a key row");
    if (!view->isFirstResponder() && !view->becomeFirstResponder()) return refuse("the text view does not take the keyboard");
    auto row = view->inputAccessoryView();
    if (!row) return refuse("the text view has no key row");
    row->layoutSubviews();
    auto key = row->viewWithTag(static_cast<int>(tag));
    if (!key || key == row) return refuse("no key " + std::to_string(tag) + " in the key row");
    auto centreIn = [&](const UIViewPtr &v) {
        CGRect f = v->frame();
        return v->superview()->convertPointToView(CGPointMake(CGRectGetMidX(f), CGRectGetMidY(f)), row.get());
    };
    auto before = row->subviews();
    UIFingers finger(row, {centreIn(key)});
    if (choice) {
        // The pop-up is the view the touch added to the row.
        UIViewPtr popup;
        for (auto &v : row->subviews())
            if (std::find(before.begin(), before.end(), v) == before.end()) popup = v;
        if (!popup || popup->subviews().size() < static_cast<std::size_t>(choice)) {
            finger.cancel();
            return refuse("key " + std::to_string(tag) + " has no choice " + std::to_string(choice));
        }
        finger.moveTo({centreIn(popup->subviews()[static_cast<std::size_t>(choice - 1)])});
    }
    finger.lift();
    return false;
}

// What a command runs: the console, the argument (trimmed) and the rest of
// the line as typed (edit keeps its spaces). Answers whether it was refused.
struct Console::Command {
    const char *name;
    const char *arguments;
    bool (*run)(Console &console, const std::string &arg, const std::string &raw);
};

const std::vector<Console::Command> &Console::commandTable()
{
    static const std::vector<Command> table = {
        {"screen", "", [](Console &, const std::string &, const std::string &) { return false; }},
        {"tap", "<s.r|text>", [](Console &c, const std::string &a, const std::string &) { return c.cmdTap(a); }},
        {"button", "<title>", [](Console &c, const std::string &a, const std::string &) { return c.cmdButton(a); }},
        {"back", "", [](Console &c, const std::string &, const std::string &) { return c.cmdBack(); }},
        {"type", "<field> <text>", [](Console &c, const std::string &a, const std::string &) { return c.cmdType(a); }},
        {"return", "<field>", [](Console &c, const std::string &a, const std::string &) { return c.cmdReturn(a); }},
        {"alert", "<button>", [](Console &c, const std::string &a, const std::string &) { return c.cmdAlert(a); }},
        {"swipe", "<s.r>", [](Console &c, const std::string &a, const std::string &) { return c.cmdSwipe(a); }},
        {"accessory", "<s.r>", [](Console &c, const std::string &a, const std::string &) { return c.cmdAccessory(a); }},
        {"outside", "", [](Console &c, const std::string &, const std::string &) { return c.cmdOutside(); }},
        {"scroll", "up|down|<s.r>|<line>", [](Console &c, const std::string &a, const std::string &) { return c.cmdScroll(a); }},
        {"page", "next|prev", [](Console &c, const std::string &a, const std::string &) { return c.cmdPage(a); }},
        {"slide", "<n|#tag> <value>", [](Console &c, const std::string &a, const std::string &) { return c.cmdSlide(a); }},
        {"edit", "<text>", [](Console &c, const std::string &, const std::string &raw) { return c.cmdEdit(raw); }},
        {"select", "<location> [<length>] (in UTF-16 units; each end moves to the nearest character boundary)", [](Console &c, const std::string &a, const std::string &) { return c.cmdSelect(a); }},
        {"runs", "[<location> <length>] (the lines on screen when none is given)", [](Console &c, const std::string &a, const std::string &) { return c.cmdRuns(a); }},
        {"key", "<tag> [<choice 1 to 5>]", [](Console &c, const std::string &a, const std::string &) { return c.cmdKey(a); }},
        {"bg", "", [](Console &, const std::string &, const std::string &) {
             UIApplication::sharedApplication().simulateEnterBackground();
             return false;
         }},
        {"fg", "", [](Console &, const std::string &, const std::string &) {
             UIApplication::sharedApplication().simulateEnterForeground();
             return false;
         }},
        {"expire", "", [](Console &, const std::string &, const std::string &) {
             UIApplication::sharedApplication().simulateBackgroundTaskExpiry();
             return false;
         }},
        {"memory", "", [](Console &c, const std::string &, const std::string &) { return c.cmdMemory(); }},
        {"rotate", "portrait|landscape", [](Console &c, const std::string &a, const std::string &) { return c.cmdRotate(a); }},
        {"open", "<file>", [](Console &c, const std::string &a, const std::string &) {
             std::error_code ec;
             if (a.empty() || !std::filesystem::exists(a, ec)) return c.refuse("no such file: " + a);
             if (std::string why; !UIApplication::sharedApplication().handOverFile(std::filesystem::absolute(a).string(), &why))
                 return c.refuse("cannot hand over " + a + ": " + why);
             return false;
         }},
        {"remote", "play|pause|next|prev", [](Console &c, const std::string &a, const std::string &) { return c.cmdRemote(a); }},
        {"wait", "<seconds>", [](Console &c, const std::string &a, const std::string &) { return c.cmdWait(a); }},
        {"waitfor", "<text> [seconds]", [](Console &c, const std::string &a, const std::string &) { return c.cmdWaitfor(a, false); }},
        {"waitgone", "<text> [seconds]", [](Console &c, const std::string &a, const std::string &) { return c.cmdWaitfor(a, true); }},
        {"waitfreed", "[seconds]", [](Console &c, const std::string &a, const std::string &) { return c.cmdWaitfreed(a); }},
        {"settle", "", [](Console &, const std::string &, const std::string &) {
             platform::MainLoop::runFor(0.5);
             return false;
         }},
        {"quit", "", nullptr}, // ends the session (execute answers false)
    };
    return table;
}

std::vector<Console::CommandInfo> Console::commands()
{
    std::vector<CommandInfo> out;
    for (auto &command : commandTable()) out.push_back({command.name, command.arguments});
    return out;
}

bool Console::execute(const std::string &rawLine)
{
    std::string line = trim(rawLine);
    lastRefused_ = false;
    if (line.empty() || line[0] == '#') return true;
    auto space = line.find(' ');
    std::string cmd = line.substr(0, space);
    // The echo shows at once, so a command that takes long (wait, waitfor)
    // is seen running. type echoes itself, masked where secret.
    if (cmd != "type") out_ << "> " << line << "\n" << std::flush;
    std::string arg = space == std::string::npos ? std::string{} : trim(line.substr(space + 1));
    if (cmd == "quit") return false;
    const auto &table = commandTable();
    auto command = std::find_if(table.begin(), table.end(), [&](const Command &c) { return cmd == c.name; });
    const bool refused = command == table.end() || !command->run
                             ? refuse("unknown command \"" + cmd + "\"")
                             : command->run(*this, arg, line.substr(std::min(line.size(), cmd.size() + 1)));
    if (refused) return true;
    settle();
    printScreen();
    return true;
}

void Console::settle()
{
    // Long work done in slices (a large text being coloured) goes on after
    // the screen is printed, not inside the wait for it.
    platform::dispatch::SliceHold hold;
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSettleLimit));
    for (;;) {
        platform::MainLoop::drain();
        auto due = platform::MainLoop::secondsUntilDelayedBlock(kPresentationDelay);
        const double left = std::chrono::duration<double>(limit - Clock::now()).count();
        if (!due || *due > left) return;
        // Past its time but not run yet: the loop fires it on its next turn.
        platform::MainLoop::runFor(std::max(*due, 0.001));
    }
}

void Console::printScreen()
{
    lastScreen_ = render();
    out_ << lastScreen_ << std::flush;
}

int Console::run(std::istream &in)
{
    settle();
    printScreen();
    std::string line;
    while (std::getline(in, line))
        if (!execute(line)) break;
    return refusedCount_;
}

// What serve() shares with the blocks it hands to the main queue and with
// the reader's thread. The blocks hold it, so one that runs after serve()
// returned (a drain at termination) finds `open` false and does nothing.
struct Console::Feed {
    std::mutex mutex;
    std::deque<std::string> lines; // read, not run yet (guarded)
    bool ended = false;            // the input ended (guarded)
    bool open = true;              // main thread: serve() is running
    bool busy = false;             // main thread: a command runs
    Console *console = nullptr;
    std::unique_ptr<boost::asio::steady_timer> watch;
};

void Console::finishServing(Feed &feed)
{
    feed.open = false;
    platform::MainLoop::stop();
}

// Runs the next line read, on the main queue; one line per block, so the
// loop serves its sockets and timers between commands. A command that pumps
// the loop (wait, waitfor) meets later blocks of this kind nested in it:
// they leave the line for the block that follows the command.
void Console::runNextLine(const std::shared_ptr<Feed> &feed)
{
    if (!feed->open || feed->busy) return;
    std::string line;
    {
        std::lock_guard lock(feed->mutex);
        if (feed->lines.empty()) {
            if (feed->ended) finishServing(*feed);
            return;
        }
        line = std::move(feed->lines.front());
        feed->lines.pop_front();
    }
    if (terminationSignalled()) return finishServing(*feed);
    // Named by its line, but for what `type` types (a password, maybe).
    const std::string word = line.substr(0, line.find(' '));
    platform::MainLoop::nameCurrentBlock("the console command \"" + (word == "type" ? word : line) + "\"");
    feed->busy = true;
    const bool goOn = execute(line);
    feed->busy = false;
    if (!goOn) return finishServing(*feed);
    platform::dispatch::async(platform::dispatch::main(), [feed] {
        if (feed->open) feed->console->runNextLine(feed);
    });
}

void Console::watchScreen(const std::shared_ptr<Feed> &feed)
{
    feed->watch->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(kWatchInterval)));
    feed->watch->async_wait([feed](const boost::system::error_code &ec) {
        if (ec || !feed->open) return;
        platform::MainLoop::nameCurrentBlock("the console's screen watch");
        auto &console = *feed->console;
        if (!feed->busy) {
            auto screen = console.render();
            if (screen != console.lastScreen_) {
                console.lastScreen_ = std::move(screen);
                console.out_ << console.lastScreen_ << std::flush;
            }
        }
        console.watchScreen(feed);
    });
}

int Console::serve(int fd, bool watch)
{
    settle();
    printScreen();
    auto feed = std::make_shared<Feed>();
    feed->console = this;
    auto next = [feed] {
        platform::dispatch::async(platform::dispatch::main(), [feed] {
            if (feed->open) feed->console->runNextLine(feed);
        });
    };
    CommandReader reader(
        fd,
        [feed, next](std::string line) {
            {
                std::lock_guard lock(feed->mutex);
                feed->lines.push_back(std::move(line));
            }
            next();
        },
        [feed, next] {
            {
                std::lock_guard lock(feed->mutex);
                feed->ended = true;
            }
            next();
        });
    if (watch) {
        feed->watch = std::make_unique<boost::asio::steady_timer>(platform::MainLoop::ioContext());
        watchScreen(feed);
    }
    platform::MainLoop::run();
    feed->open = false;
    if (feed->watch) feed->watch->cancel();
    reader.stop();
    return refusedCount_;
}

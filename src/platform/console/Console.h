// The console: the device's screen and touch as text.
//
// After each command it prints the top-most layer: title, bar and toolbar
// buttons, the rows of a table on screen ("[Header]", then "s.r  text —
// detail  >", with "(N rows above)" and "(N rows below)" for the rows
// scrolled away: printing costs what the screen shows), text
// fields, switches and other controls, the visible alert or sheet with its
// buttons; on the iPad the master and detail panes.
//
// Input reaches only the top-most layer: an alert or sheet, else a modal,
// else a controller shown over everything (UIViewController::coversScreen, a
// running slideshow: back and tap then reach only it, the finger landing on
// it wherever it falls), else a popover, else the rest. While a registered lock screen is shown it
// is the top-most layer above every modal and popover, and input reaches
// only it, what it presents itself (its modal stack or its popover, where
// back, button and outside work) and the dialogs shown over it. Text typed
// into a secure field is echoed as one "*" per character. An unknown command, a tap on
// something that is not there, or a tap that the lock covers prints one line
// with the reason and changes nothing.
//
// Commands: the table commands() lists (name and arguments), which the
// console parses by and `--help` prints; among them page next|prev (a swipe
// by one page of the top-most paging view, a PDF's pages included) and
// memory (a memory warning, as the system gives it: the application's
// delegate and every view controller alive hear of it).
// Lines that are empty or start with "#" are skipped.
//
// tap also takes a control by exactly what the screen prints for it: a bar
// button or button as "[Done]" or "[<name.png>]", a segment as "(title)" or
// "(*title)" (the chosen one).
//
// tap and button name a button by its title, by its image name in angle
// brackets (an image-only button prints as "[<name.png>]") or by its
// accessibility label (a photo's thumbnail by the photo's name); a segment
// of a control in a bar (a navigator's tabs) by its title or "<title>".
// tap also reaches a view that prints a line of its own and answers
// touches (a running slideshow's "slideshow: ...", a page thumbnail), named
// by that line or its part before ": ". slide puts a finger on the n-th
// slider or page strip of the screen (in screen order, or by #tag), moves
// it to the value and lifts it. Views a screen put on its navigation bar (a
// find bar) print under the bar ("bar field: ..."); their fields and
// buttons take type and tap like any other.
//
// type and return name a field by its row (s.r, the row's first field), by
// #tag, by its number on screen, by placeholder or by its row's label. A
// field in a row off screen is scrolled into view first, as a finger would,
// and stays there; a row no finger can bring on screen is refused with the
// reason. swipe puts a finger across the row from right to left: a row that
// follows a pan itself uncovers what lies behind it (the buttons of a
// transfer row, then tapped by their titles); otherwise the table shows its
// delete confirmation where it offers one. open <file> hands the
// file over as another application would (UIApplication::handOverFile); it
// is refused only when the file cannot be copied.
//
// A row is named by its text label, or, for a row built of its own labels,
// by the first of them; a row's own image prints by its resource name in
// braces ("{check_box_selected.png} a.txt"). accessory taps the row's
// accessory control (a button in the row's accessory view, or its detail
// button). A row is found by its text on screen first, then by scrolling
// through the rest of its table. waitfor pumps the main loop until the
// screen shows the text (a row off screen that has it is scrolled on
// screen) and is refused when it has not within the time (10 s when not
// given), so a
// script waits on what it expects instead of sleeping; a text that ends in a
// number goes in double quotes (waitfor "photos 2"). waitgone waits the
// same way until the screen no longer shows the text, in no row on screen
// or off (a "(Loading...)" that must end before the next command).
//
// A text view shows its visible line fragments ("| text") and a status line
// (caret line:column, number of lines, stretches marked on screen such as a
// find's hits). For the first editable text view of
// the top layer: edit <text> types at the selection one character at a time
// (\n newline, \t tab, \b backspace, \\ a backslash); select <loc> [<len>]
// selects UTF-16 units (each end moved to the nearest boundary between
// characters); scroll <line> brings that text line to the top;
// scroll up|down moves the top-most table (or else text view, or else web
// view's page) by a screenful, scroll <s.r> brings that row of a table to
// the top, so the rows scrolled away can be read (the screen still prints
// only what is on it); in a web view scroll <line> brings a page's line up;
// runs [<loc> <len>] prints the colour runs of the lines on screen (or of
// the units given), each line clipped to them, one run per line as
// "LINE COL+LEN fg=#RRGGBB [bg=#RRGGBB]" (line and column from 1), then
// "(N more runs elsewhere)" when the text has coloured runs outside them.
//
// key TAG [N]: puts a finger on the view tagged TAG in the text view's input
// accessory row (its key row), slides it to the N-th choice (1 to 5) of the
// pop-up the key opens (none: it stays on the key) and lifts it. The text
// view becomes first responder first, when it is not.
//
// Main thread only. run() pumps the main loop while a command runs; serve()
// runs it for the application's whole life, with the commands as one of its
// sources. After a command the screen prints once the command's own effects
// have settled (see settle()).
#pragma once

#include "platform/uikit/UIKit.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class Console {
public:
    explicit Console(std::ostream &out) : out_(out) {}

    // A console command as `--help` lists it: its name and its arguments
    // (empty when it takes none).
    struct CommandInfo {
        std::string name;
        std::string arguments;
    };
    // Every command the console takes, in the order `--help` lists them:
    // the table execute() parses commands by.
    static std::vector<CommandInfo> commands();

    // Runs one command line and prints the screen after it (or the reason it
    // was refused). Answers false for "quit".
    bool execute(const std::string &line);
    // Reads commands until the end of input or "quit"; answers the number
    // of refused commands. The main loop runs only while a command runs.
    int run(std::istream &in);
    // Runs the main loop for the application's whole life with the console
    // as one of its sources: a thread of its own reads commands from fd (not
    // owned), and each runs on the main thread, in order, between the other
    // work of the loop (sockets, timers, completions). Ends, with the loop
    // stopped, at the end of input, at "quit", or on SIGINT or SIGTERM once
    // installTerminationSignals() has run (TerminationInput.h). With watch
    // (a person at a terminal), the screen is printed again whenever what it
    // shows changes while no command runs, looked at every kWatchInterval.
    // Answers the number of refused commands.
    int serve(int fd, bool watch);
    // The top-most layer as text.
    std::string render();
    // Whether the last command was refused.
    bool lastRefused() const { return lastRefused_; }

    // A command's screen is printed once the blocks it set going on the main
    // queue have run, the ones due after a delay of up to kPresentationDelay
    // (an alert shown a moment after a tap) included, but no later than
    // kSettleLimit after the command. Slices of long work (a text coloured
    // slice by slice, each slice queuing the next, dispatch::nextSlice) are
    // neither waited for nor run meanwhile: they go on after the print.
    static constexpr double kPresentationDelay = 0.5;
    static constexpr double kSettleLimit = 0.8;
    static constexpr double kWatchInterval = 0.25;
    // Row taps are at least this far apart, as a finger's are: screens that
    // take two taps in quick succession for one (a double tap) and drop the
    // second would otherwise drop a script's next command.
    static constexpr double kFingerGap = 0.3;

private:
    struct Command;
    static const std::vector<Command> &commandTable();
    struct Layer;
    struct Feed;
    void settle();
    void printScreen();
    void runNextLine(const std::shared_ptr<Feed> &feed);
    void watchScreen(const std::shared_ptr<Feed> &feed);
    static void finishServing(Feed &feed);
    Layer topLayer();
    bool refuse(const std::string &reason);
    void pump();

    bool cmdTap(const std::string &arg);
    // A tap on what arg names; none when nothing on the layer has that name
    // (nothing printed), else whether it was refused (the reason printed).
    std::optional<bool> tapNamed(const std::string &arg);
    bool cmdMemory();
    bool scrollTable(const std::string &arg);
    // Taps a row of a table after the finger's gap since the last row tap,
    // running the loop meanwhile; answers whether the table took it.
    bool tapRow(UITableView &table, const NSIndexPath &row);
    bool cmdButton(const std::string &arg);
    bool cmdBack();
    bool cmdType(const std::string &arg);
    // The field a command names in the top layer (row s.r, #tag, number,
    // placeholder or row label), or none.
    struct FieldSpot;
    std::optional<FieldSpot> findField(const std::string &name);
    std::shared_ptr<UITextField> reachField(const FieldSpot &spot, std::string &why);
    bool cmdReturn(const std::string &arg);
    bool cmdAlert(const std::string &arg);
    bool cmdSwipe(const std::string &arg);
    bool cmdAccessory(const std::string &arg);
    // waitfor, or with untilGone waitgone: the screen stops showing the text.
    bool cmdWaitfor(const std::string &arg, bool untilGone);
    // A search through the rows of the tables in the top layer, off screen,
    // for one whose printed text (or section header) has the text, found by
    // scrolling through the tables. Each look reads a slice of rows and goes
    // on where the last one stopped, so a wait on a table of many rows costs
    // each turn of the loop the same.
    struct RowSearch {
        std::string text;
        std::vector<const UITableView *> tables; // those of the pass under way
        size_t table = 0;
        NSIndexPath next{0, 0};
        bool passEnded = false; // the last pass ended without a row
        std::shared_ptr<bool> wakePosted; // a wake-up for the next look is queued
    };
    std::optional<std::pair<UITableViewPtr, NSIndexPath>> lookForRowOffScreen(RowSearch &search);
    bool cmdOutside();
    bool cmdRotate(const std::string &arg);
    bool cmdRemote(const std::string &arg);
    bool cmdWait(const std::string &arg);
    bool cmdWaitfreed(const std::string &arg);
    bool cmdEdit(const std::string &arg);
    bool cmdSelect(const std::string &arg);
    bool cmdScroll(const std::string &arg);
    bool cmdRuns(const std::string &arg);
    bool cmdKey(const std::string &arg);
    bool cmdPage(const std::string &arg);
    bool cmdSlide(const std::string &arg);
    std::shared_ptr<UITextView> textViewOfTopLayer();
    std::shared_ptr<UIWebView> webViewOfTopLayer();
    bool scrollWebView(UIWebView &web, const std::string &arg);

    std::ostream &out_;
    bool lastRefused_ = false;
    int refusedCount_ = 0;
    std::string lastScreen_; // the screen printed last
    std::optional<double> lastRowTap_;
};

// Runs the application: reads the options (--home DIR, --resources DIR,
// --idiom iphone|ipad, --orientation portrait|landscape, --script FILE),
// makes the delegate of the named class (from the registry), launches it
// and drives it with the console from the script or standard input.
// Answers the process's exit code: 0, 1 when a script command was refused,
// 2 for bad options or an unknown delegate class.
int UIApplicationMain(int argc, char **argv, const std::string &delegateClassName);

// The options UIApplicationMain understands, parsed; unknown ones are errors.
struct ApplicationOptions {
    std::string home;
    std::string resources;
    std::string idiom = "iphone";
    std::string orientation = "portrait";
    std::string script;
    std::vector<std::string> rest; // options the caller handles itself
};
// Parses argv[1..]; answers an error text, or empty when fine. Options in
// passThrough (e.g. "--browsers") are kept in rest.
std::string parseApplicationOptions(int argc, char **argv, const std::vector<std::string> &passThrough,
                                    ApplicationOptions &options);

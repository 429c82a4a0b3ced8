/*
 * Lists the audio files below a library folder and lets a user pick from them. Each listing walks
 * the folder afresh and probes every file; nothing is cached between calls. The picker takes one
 * listing when its view loads and keeps a check flag beside each item, while the table inside it
 * reads that state and passes taps back. Picks and cancels go to a weakly held delegate.
 */
#include "platform/media/MPMediaLibrary.h"

#include "platform/foundation/Container.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/media/MediaDecoder.h"
#include "platform/uikit/UIKit.h"

#include <algorithm>
#include <filesystem>

std::string MPMediaLibrary::libraryFolder()
{
    const std::string folder =
        platform::path::stringByAppendingPathComponent(platform::Container::shared().libraryPath(), "Music Library");
    (void)platform::fs::createDirectory(folder, true, 0700);
    return folder;
}

uint64_t MPMediaLibrary::persistentIDForRelativePath(const std::string &relativePath)
{
    // FNV-1a XORs each byte before multiplying, modulo 2^64; swapping the two steps would change
    // the IDs. Bytes are taken as unsigned because a sign-extended byte of 0x80 or more would also
    // flip the hash's upper bits.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : relativePath) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash == 0 ? 1 : hash;
}

std::vector<MPMediaItemPtr> MPMediaLibrary::items()
{
    namespace stdfs = std::filesystem;
    const stdfs::path root = libraryFolder();
    std::vector<std::string> files;
    std::error_code ec;
    // The error-code overloads keep the walk from throwing on file system errors: a missing root
    // gives an empty list, and a failed step ends the walk with the files found so far.
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
         !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path().lexically_relative(root).generic_string());
    }
    // Directory order is unspecified, so sorting is what makes the listing repeatable. The
    // comparison is by byte: "B.mp3" comes before "a.mp3".
    std::sort(files.begin(), files.end());
    std::vector<MPMediaItemPtr> items;
    for (const auto &relative : files) {
        std::string file = (root / relative).string();
        platform::media::MediaInfo info;
        platform::Error error;
        if (!platform::media::probeMedia(file, &info, &error) || !info.hasAudio || info.hasVideo)
            continue;
        auto item = std::make_shared<MPMediaItem>();
        item->persistentID = persistentIDForRelativePath(relative);
        // Only the last extension goes: an untitled "Album/01.Intro.mp3" is titled "01.Intro".
        item->title = info.title.empty() ? stdfs::path(relative).stem().string() : info.title;
        item->artist = info.artist;
        item->artwork = std::move(info.artwork);
        item->playbackDuration = info.duration;
        item->assetURL = file;
        item->relativePath = relative;
        items.push_back(std::move(item));
    }
    return items;
}

MPMediaItemPtr MPMediaLibrary::itemForPersistentID(uint64_t persistentID)
{
    // Each lookup lists and probes the whole library again, so its cost grows with the number of
    // files. Should two paths share a hash, the first in path order wins.
    for (auto &item : items())
        if (item->persistentID == persistentID)
            return item;
    return nullptr;
}

namespace {

// The picker's list of songs: one row per listed item, a check mark on the
// checked ones; Cancel and Done in its bar.
class MPMediaPickerSongList : public UITableViewController {
public:
    explicit MPMediaPickerSongList(std::weak_ptr<MPMediaPickerController> picker) : picker_(std::move(picker))
    {
        setTitle("Songs");
    }

    void viewDidLoad() override
    {
        UITableViewController::viewDidLoad();
        // The buttons capture a weak pointer because the picker owns this list through its
        // navigation controller; a strong one would form a cycle and keep both alive.
        std::weak_ptr<MPMediaPickerController> picker = picker_;
        navigationItem().setLeftBarButtonItem(UIBarButtonItem::withTitle("Cancel", UIBarButtonItemStyle::Bordered, [picker](auto &) {
            if (auto p = picker.lock()) p->cancel();
        }));
        navigationItem().setRightBarButtonItem(UIBarButtonItem::withTitle("Done", UIBarButtonItemStyle::Done, [picker](auto &) {
            if (auto p = picker.lock()) p->done();
        }));
    }

    int tableViewNumberOfRowsInSection(UITableView &, int) override
    {
        auto picker = picker_.lock();
        return picker ? static_cast<int>(picker->listedItems().size()) : 0;
    }

    UITableViewCellPtr tableViewCellForRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override
    {
        auto cell = tableView.dequeueReusableCellWithIdentifier("Song");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Song");
        auto picker = picker_.lock();
        const auto index = static_cast<size_t>(indexPath.row);
        // A negative row turns into a huge size_t and fails this bounds check too.
        if (!picker || index >= picker->listedItems().size()) return cell;
        const auto &item = picker->listedItems()[index];
        cell->textLabel()->setText(item->title);
        cell->detailTextLabel()->setText(item->artist);
        // None is set explicitly because a reused cell may still carry the check mark of another
        // row.
        cell->setAccessoryType(picker->isItemChecked(index) ? UITableViewCellAccessoryType::Checkmark
                                                            : UITableViewCellAccessoryType::None);
        return cell;
    }

    void tableViewDidSelectRowAtIndexPath(UITableView &tableView, const NSIndexPath &indexPath) override
    {
        tableView.deselectRowAtIndexPathAnimated(indexPath, true);
        if (auto picker = picker_.lock()) picker->tapItemAtIndex(static_cast<size_t>(indexPath.row));
    }

private:
    std::weak_ptr<MPMediaPickerController> picker_;
};

} // namespace

std::shared_ptr<MPMediaPickerController> MPMediaPickerController::create()
{
    // The constructor is private, so make_shared cannot call it.
    return std::shared_ptr<MPMediaPickerController>(new MPMediaPickerController());
}

void MPMediaPickerController::loadView()
{
    UIViewController::loadView();
    listed_ = MPMediaLibrary::items();
    // Keeps checked_ the same length as listed_; done() indexes both with one counter.
    checked_.assign(listed_.size(), false);
}

void MPMediaPickerController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    auto list = std::make_shared<MPMediaPickerSongList>(sharedAs<MPMediaPickerController>());
    auto nav = UINavigationController::create(list);
    addChildViewController(nav);
    nav->view()->setFrame(view()->bounds());
    nav->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(nav->view());
    nav->didMoveToParentViewController(sharedAs<MPMediaPickerController>());
}

void MPMediaPickerController::tapItemAtIndex(size_t index)
{
    // Asking for the view loads it on first use, which fills listed_ before the index is checked.
    view();
    if (index >= listed_.size()) return;
    if (!allowsMultiple_) {
        // Keeps the picker alive during the call, since the delegate may drop the last other
        // reference to it.
        auto self = sharedAs<MPMediaPickerController>();
        if (auto delegate = delegate_.lock()) delegate->mediaPickerDidPickMediaItems(*this, {listed_[index]});
        return;
    }
    checked_[index] = !checked_[index];
    // The picker stores no pointer to its table, so it finds it through its child controllers; the
    // reload redraws the check marks.
    for (auto &child : childViewControllers())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(child))
            if (auto list = std::dynamic_pointer_cast<UITableViewController>(nav->topViewController()))
                list->tableView()->reloadData();
}

bool MPMediaPickerController::isItemChecked(size_t index) const { return index < checked_.size() && checked_[index]; }

void MPMediaPickerController::done()
{
    view();
    std::vector<MPMediaItemPtr> picked;
    // Picks follow list order, not tap order: checking row 3 and then row 0 gives rows 0 and 3.
    for (size_t i = 0; i < listed_.size(); ++i)
        if (checked_[i]) picked.push_back(listed_[i]);
    auto self = sharedAs<MPMediaPickerController>();
    if (auto delegate = delegate_.lock()) delegate->mediaPickerDidPickMediaItems(*this, picked);
}

void MPMediaPickerController::cancel()
{
    auto self = sharedAs<MPMediaPickerController>();
    if (auto delegate = delegate_.lock()) delegate->mediaPickerDidCancel(*this);
}

bool MPMediaPickerController::pickItemsForTesting(const std::vector<uint64_t> &persistentIDs)
{
    view(); // the list is read with the view
    std::vector<MPMediaItemPtr> picked;
    // Here picks follow the order of the given IDs, and a repeated ID picks its item twice when
    // multiple picking is on.
    for (uint64_t id : persistentIDs) {
        auto it = std::find_if(listed_.begin(), listed_.end(), [id](const MPMediaItemPtr &item) { return item->persistentID == id; });
        if (it != listed_.end())
            picked.push_back(*it);
        // Stops at the first match, not the first ID: an unknown ID followed by two known ones
        // picks the first known one.
        if (!allowsMultiple_ && !picked.empty())
            break;
    }
    if (picked.empty())
        return false;
    if (auto delegate = delegate_.lock())
        delegate->mediaPickerDidPickMediaItems(*this, picked);
    return true;
}

void MPMediaPickerController::cancelForTesting() { cancel(); }

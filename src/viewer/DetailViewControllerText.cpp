// The pane's text viewing and saving: reading a file in the chosen or
// detected encoding, writing it back in the encoding it was read with, the
// upload of an edited remote file with its backup, and the find bar.
#include "viewer/DetailViewController.h"

#include "editor/CodeEditorSearchView.h"
#include "editor/CodeEditorView.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/FileCoordinator.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StringFile.h"
#include "platform/foundation/Utf8.h"
#include "platform/uikit/ExitHold.h"
#include "platform/uikit/NSTextStorage.h"
#include "platform/uikit/UIProgressHUD.h"
#include "util/AppPreference.h"
#include "util/CommonUtils.h"
#include "util/LocalizedUtils.h"
#include "util/NSString+Vantrel.h"
#include "util/UploadBackup.h"
#include "util/ui/TextReaderView.h"
#include "util/ui/VantrelAlertView.h"
#include "viewer/EncodingSettingViewController.h"
#include "viewer/FontSizeSettingViewController.h"
#include "viewer/TextViewerSettingViewController.h"

#include <atomic>
#include <cerrno>
#include <functional>

namespace text = platform::text;

namespace {

constexpr const char *kEncodingMismatchMessage =
    "Some file data doesn't match specified text encoding. Try different encoding in Settings.";
constexpr const char *kAsciiSaveMessage = "Failed to save file in ASCII encoding.\nTry differnet encoding in setting.";
constexpr const char *kUploadFailedMessage = "Failed to upload file.\nYou could find backup file on Local\\~UploadBackupFolder";
constexpr int kTextFileType = 6;

// The stored font size: below 10 (or none) 15 points, above 30 30 points.
CGFloat textFontSize()
{
    int64_t size = AppPreference::sharedAppPreference()->integerForKey(FontSizeSettingViewController::kPrefKey);
    if (size < 10) return 15;
    if (size > 30) return 30;
    return static_cast<CGFloat>(size);
}

} // namespace

bool DetailViewController::isCodeEditorEnabled() const { return CommonUtils::isIOS7orLater(); }

CGRect DetailViewController::rectForCodeEditor()
{
    CGRect bounds = view()->bounds();
    if (CommonUtils::isIPad()) {
        CGFloat toolbarHeight = 0;
        if (auto nav = navigationController(); nav && nav->toolbar()) toolbarHeight = nav->toolbar()->bounds().size.height;
        return CGRectMake(0, 0, bounds.size.width, bounds.size.height - toolbarHeight);
    }
    return bounds;
}

std::shared_ptr<UITextView> DetailViewController::createTextReaderViewInRect(CGRect rect)
{
    auto weak = weakSelf();
    auto save = [weak] {
        if (auto self = weak.lock()) self->saveFile();
    };
    std::shared_ptr<UITextView> result;
    if (isCodeEditorEnabled()) {
        auto editor = CodeEditorView::make(rect, metadata_ ? metadata_->name : std::string());
        if (metadata_ && !chosenSyntax_.second.empty() && chosenSyntax_.first == metadata_->localPath)
            editor->changeSyntax(chosenSyntax_.second);
        editor->setShowLineNumber(
            AppPreference::sharedAppPreference()->boolForKey(TextViewerSettingViewController::kShowLineNumberKey));
        editor->setNavigationController(navigationController());
        editor->setSaveAction(save);
        editor->setSearchAction([weak] {
            if (auto self = weak.lock()) self->searchBtnClicked();
        });
        result = editor;
    } else {
        auto plain = TextReaderView::make(rect);
        plain->setSaveButtonAction(save);
        result = plain;
    }
    result->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    return result;
}

void DetailViewController::textViewDidRotate()
{
    if (!textReaderView_) return;
    if (std::dynamic_pointer_cast<CodeEditorView>(textReaderView_)) textReaderView_->setFrame(rectForCodeEditor());
    textReaderView_->layoutSubviews();
}

namespace {

std::function<void(const std::string &)> &textReadHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

// What a read of a text gave: the units (none when the read failed), the
// encoding it was read with and the one to remember (0: none detected).
struct TextRead {
    std::optional<std::u16string> contents;
    std::optional<text::StringEncoding> readEncoding;
    text::StringEncoding remembered = 0;
    // A UTF-8 byte-order mark was taken off the front of the contents.
    bool byteOrderMark = false;
    // A line is too long for the code editor to colour.
    bool lineTooLong = false;
};

// A save found its local file gone: nothing is written, and the file is not
// made again.
void showSavedFileMissing()
{
    CommonUtils::showMessageBoxWithTitleMessage(
        "Error", LocalizedUtils::localizedStringForKeyComment("detail.file.missing",
                                                              "The file no longer exists. Nothing was saved."));
}

// The encoding and the read, both through the file opened for the viewer.
// chosen is the encoding setting (0: detect). Any thread; stops before each
// step once `stop` is set.
TextRead readText(const platform::fs::UserFile &file, const std::string &path, int64_t chosen,
                  const std::atomic<bool> *stop = nullptr)
{
    TextRead read;
    if (chosen != 0) {
        // A number outside the registry converts to nothing: the read fails.
        if (chosen > 0 && chosen <= 0xFFFFFFFF)
            read.readEncoding = text::convertCFToNS(static_cast<text::CFStringEncoding>(chosen));
        read.remembered = read.readEncoding.value_or(0);
    } else {
        read.remembered = CommonUtils::detectTextEncodingOfFile(file);
        read.readEncoding = read.remembered != 0 ? read.remembered : text::encoding::ASCII;
    }
    if (stop && stop->load())
        return read;
    // Decoded straight into the UTF-16 units the view's storage keeps.
    if (read.readEncoding)
        read.contents = text::utf16StringWithContentsOfFile(file, path, *read.readEncoding);
    if (!read.contents) return read;
    // A UTF-8 byte-order mark is the encoding's signature: it is not shown
    // (the caret would start before it, typing would go in front of it) and
    // goes back at the start when the text is saved.
    auto &units = *read.contents;
    read.byteOrderMark = *read.readEncoding == text::encoding::UTF8 && !units.empty() && units.front() == u'\uFEFF';
    if (read.byteOrderMark) units.erase(0, 1);
    read.lineTooLong = CodeEditorView::hasLineTooLongToColour(units);
    return read;
}

} // namespace

void DetailViewController::setTextReadHookForTesting(std::function<void(const std::string &)> hook)
{
    textReadHook() = std::move(hook);
}

void DetailViewController::willMoveToParentViewController(const std::shared_ptr<UIViewController> &parent)
{
    UIViewController::willMoveToParentViewController(parent);
    if (!parent)
        cancelTextRead();
}

void DetailViewController::cancelTextRead()
{
    if (!textRead_)
        return;
    textRead_->store(true);
    textRead_.reset();
    if (auto overlay = loadingOverlay())
        overlay->removeFromSuperview();
}

void DetailViewController::showContentsOfFileWithContentsOffset(const std::string &path, int64_t)
{
    // A read started before for this view is of no use now.
    cancelTextRead();
    if (!textReaderView_) textReaderView_ = createTextReaderViewInRect(rectForCodeEditor());
    // Until this read succeeds the view holds no text of this file.
    textFilePath_.clear();
    textReaderView_->setFont(UIFont::systemFontOfSize(textFontSize()));
    textReaderView_->setEditable(!(metadata_ && metadata_->readonlyTextFile));
    if (textReaderView_->superview() != view()) view()->addSubview(textReaderView_);

    const int64_t chosen =
        AppPreference::sharedAppPreference()->integerForKey(EncodingSettingViewController::kPrefKey);
    // Only a regular file is read (and sized through its links): a device,
    // a pipe, a folder, a dangling link behind the name, or a text larger
    // than the viewer holds is refused here, before anything is read. What
    // follows reads this opened file, never the path again.
    std::shared_ptr<const platform::fs::UserFile> opened = platform::fs::UserFile::open(path, kMaxTextBytes);
    if (!opened) {
        showErrorAlert("File can't be opened!");
        return;
    }
    if (opened->size() < kBackgroundTextReadBytes) {
        TextRead read = readText(*opened, path, chosen);
        showReadText(path, std::move(read.contents), read.remembered, read.byteOrderMark, read.lineTooLong);
        return;
    }
    // A large text: detection and decoding take seconds on a big file, so
    // they run on a worker behind the overlay and the interface answers
    // meanwhile. The result goes only to the view it was read for.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    textRead_ = stop;
    textReadPath_ = path;
    // The text it shows now (nothing, or the last read's) is about to be
    // replaced: no edit goes into it meanwhile, and the keyboard goes.
    textReaderView_->setEditable(false);
    showLoadingOverlay();
    std::weak_ptr<DetailViewController> weak = weakSelf();
    std::weak_ptr<UITextView> forView = textReaderView_;
    auto hook = textReadHook();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High),
                              [weak, forView, stop, opened, path, chosen, hook] {
        if (hook) hook(path);
        if (stop->load()) return;
        auto read = std::make_shared<TextRead>(readText(*opened, path, chosen, stop.get()));
        if (stop->load()) return;
        // The room edits need is made here, not by the first keystroke.
        if (read->contents) NSTextStorage::giveEditingRoom(*read->contents);
        platform::dispatch::async(platform::dispatch::main(), [weak, forView, stop, path, read] {
            auto self = weak.lock();
            if (!self || stop->load() || self->textRead_ != stop || self->textReaderView_ != forView.lock()) return;
            self->textRead_.reset();
            if (auto overlay = self->loadingOverlay())
                overlay->removeFromSuperview();
            self->textReaderView_->setEditable(!(self->metadata_ && self->metadata_->readonlyTextFile));
            // Under the name the file has now, if it was renamed or moved
            // while it was read.
            self->showReadText(self->textReadPath_, std::move(read->contents), read->remembered,
                               read->byteOrderMark, read->lineTooLong);
        });
    });
}

void DetailViewController::showReadText(const std::string &path, std::optional<std::u16string> contents,
                                        text::StringEncoding remembered, bool byteOrderMark, bool lineTooLong)
{
    // A save still copying the text ends as the text it was asked for
    // before that text goes.
    if (saveCopy_) saveCopy_->finishNow();
    if (!contents) {
        textReaderView_->setText("");
        CommonUtils::showMessageBoxWithTitleMessage("Error", kEncodingMismatchMessage);
        return;
    }
    currentTextEncoding_ = remembered;
    textHasByteOrderMark_ = byteOrderMark;
    if (auto editor = std::dynamic_pointer_cast<CodeEditorView>(textReaderView_))
        editor->setTextUnitsKnowingLongLines(std::move(*contents), lineTooLong);
    else
        textReaderView_->setTextUnits(std::move(*contents));
    textFilePath_ = path;
    // The layout pass the platform makes once the text is in: it builds the
    // line-number column beside the text.
    textReaderView_->setNeedsLayout();
    textReaderView_->layoutIfNeeded();
    savedTextEditCount_ = shownTextEditCount();
}

uint64_t DetailViewController::shownTextEditCount() const
{
    return textReaderView_ ? textReaderView_->textStorage()->characterEditCount() : 0;
}

bool DetailViewController::textHasUnsavedChanges() const
{
    return textReaderView_ && !textFilePath_.empty() && shownTextEditCount() != savedTextEditCount_;
}

void DetailViewController::applyTextDisplaySettings()
{
    if (!textReaderView_) return;
    textReaderView_->setFont(UIFont::systemFontOfSize(textFontSize()));
    if (auto editor = std::dynamic_pointer_cast<CodeEditorView>(textReaderView_))
        editor->setShowLineNumber(
            AppPreference::sharedAppPreference()->boolForKey(TextViewerSettingViewController::kShowLineNumberKey));
}

void DetailViewController::saveFile(const UIBarButtonItemPtr &)
{
    if (textReaderView_ && textReaderView_->isFirstResponder()) textReaderView_->resignFirstResponder();
    if (!metadata_ || metadata_->readonlyTextFile || savingFileProcessing_) return;
    const std::string &localPath = metadata_->localPath;
    if (metadata_->fileType != kTextFileType && !CommonUtils::isHTML(platform::path::pathExtension(localPath))) return;

    // A text still being read (or waiting to be read again) is not the
    // view's yet: the view takes no edit until then, and a save would
    // write what the read replaces.
    if (textRead_ || (textReaderView_ && !textReaderView_->isEditable())) {
        CommonUtils::showMessageBoxWithTitleMessage(
            "Error", LocalizedUtils::localizedStringForKeyComment(
                         "detail.text.loading", "The text is still loading. Save it once it shows."));
        return;
    }

    // The view must hold this file's text, read in currentTextEncoding:
    // after a failed read it is empty (and the encoding is the last file's),
    // and writing it would destroy the file.
    if (!textReaderView_ || textFilePath_.empty() || textFilePath_ != localPath) {
        CommonUtils::showMessageBoxWithTitleMessage("Error", kEncodingMismatchMessage);
        return;
    }

    // A local file the user deleted (or that went away some other way) is
    // not made again by a save.
    if (metadata_->isLocalFile && !platform::fs::isRegularFile(localPath, true)) {
        showSavedFileMissing();
        return;
    }

    // The units are copied a slice per turn of the main queue (a copy of a
    // long text in one block would hold the interface), then encoded and
    // written, on a worker for a large text. A second save meanwhile does
    // nothing; a large text's overlay shows from the first slice on.
    auto storage = textReaderView_->textStorage();
    const SaveTarget target{localPath, currentTextEncoding_, textHasByteOrderMark_,
                            storage->length() >= kBackgroundTextReadBytes};
    savingFileProcessing_ = true;
    if (target.overlay) CommonUtils::showLoadingActivatorInViewWithTitle(view(), "Saving...");
    // A quit while the save runs waits for it: the copy takes what is left
    // at once, and the file is written whole.
    auto weak = weakSelf();
    auto hold = ExitHold::make();
    saveCopy_ = SlicedTextCopy::start(storage, [weak, target, hold](std::u16string units, uint64_t editCount) {
        writeSavedText(weak, target, std::move(units), editCount, hold);
    });
    if (saveCopy_)
        hold->setFinishNow([copy = std::weak_ptr<SlicedTextCopy>(saveCopy_)] {
            if (auto running = copy.lock()) running->finishNow();
        });
}

namespace {

std::function<void(const std::string &)> &textWriteHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

// The answer of a save whose file was gone (deleted, renamed or moved by
// another road) when its write came to it: nothing is written.
constexpr const char *kSavedFileGoneDomain = "DetailViewControllerSavedFileGone";

// The text in the file's encoding, written atomically, while the file's
// claim is held. Any thread.
platform::OptError writeTextFile(const std::string &path, const std::u16string &units, text::StringEncoding encoding,
                                 bool byteOrderMark)
{
    // The file is checked under the claim: a Delete, Rename or Move that
    // came first is not undone by the write, which would make the file again.
    if (!platform::fs::isRegularFile(path, true))
        return platform::makeError(kSavedFileGoneDomain, ENOENT, "");
    if (encoding == 0)
        return platform::makeError(text::kCocoaErrorDomain, text::kFileWriteInapplicableStringEncodingError, "");
    std::string contents = platform::utf8FromUTF16(units);
    if (byteOrderMark && encoding == text::encoding::UTF8) contents.insert(0, "\xEF\xBB\xBF");
    return text::writeStringToFileAtomically(path, contents, encoding);
}

} // namespace

void DetailViewController::setTextWriteHookForTesting(std::function<void(const std::string &)> hook)
{
    textWriteHook() = std::move(hook);
}

void DetailViewController::writeSavedText(const std::weak_ptr<DetailViewController> &weak, const SaveTarget &target,
                                          std::u16string units, uint64_t editCount, std::shared_ptr<ExitHold> hold)
{
    // What the write answered goes to the pane, if it is still there.
    auto written = [weak, path = target.path, overlay = target.overlay, editCount](const platform::OptError &failed) {
        auto self = weak.lock();
        if (!self) return;
        self->saveCopy_.reset();
        self->savingFileProcessing_ = false;
        if (overlay) CommonUtils::removeLoadingActivatorFromView(self->view());
        self->savedTextWritten(failed, path, editCount);
    };
    // The file is claimed for the whole write (platform::FileCoordinator):
    // a Delete, Rename or Move of it, or of a folder holding it, by any road
    // waits for the write or is refused, and comes after it whole.
    if (units.size() < kBackgroundTextReadBytes) {
        // A small text is written at once when nothing else works on the
        // file; else it waits for its claim on a worker, as a large one does.
        if (auto claim = platform::FileCoordinator::claimWritingItemsIfFree(
                {target.path}, platform::FileCoordinator::WritingForReplacing)) {
            auto failed = writeTextFile(target.path, units, target.encoding, target.byteOrderMark);
            claim->release();
            written(failed);
            return;
        }
    }
    // A large text: encoding and writing take seconds, so they run on a
    // worker and the interface answers meanwhile.
    auto taken = std::make_shared<std::u16string>(std::move(units));
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High),
                              [taken, target, written, hold, hook = textWriteHook()]() mutable {
        auto failed = std::make_shared<platform::OptError>();
        platform::FileCoordinator().coordinateWritingItemAtURL(
            target.path, platform::FileCoordinator::WritingForReplacing, [&](const std::string &path) {
                if (hook) hook(path);
                *failed = writeTextFile(path, *taken, target.encoding, target.byteOrderMark);
            });
        taken->clear();
        taken->shrink_to_fit();
        // Written: a quit may go on (it waits here, not on the main queue).
        hold.reset();
        platform::dispatch::async(platform::dispatch::main(), [written, failed] { written(*failed); });
    });
}

void DetailViewController::savedTextWritten(const platform::OptError &failed, const std::string &path,
                                            uint64_t editCount)
{
    if (failed && failed->domain == kSavedFileGoneDomain) {
        // The pane followed a rename or move of the file that came before
        // the write: the text goes under the name it has now.
        if (metadata_ && metadata_->localPath != path && textFilePath_ == metadata_->localPath &&
            platform::fs::isRegularFile(metadata_->localPath, true)) {
            saveFile();
            return;
        }
        showSavedFileMissing();
        return;
    }
    if (failed) {
        if (currentTextEncoding_ == 0 || currentTextEncoding_ == text::encoding::ASCII)
            CommonUtils::showMessageBoxWithTitleMessage("Error", kAsciiSaveMessage);
        else
            CommonUtils::showMessageBoxWithTitleMessage("Error", failed->localizedDescription);
        return;
    }
    // The pane may show another file by the time a large save ends: the
    // upload and the saved mark belong to the file written.
    if (!metadata_ || metadata_->localPath != path || textFilePath_ != path) return;
    savedTextEditCount_ = editCount;
    if (metadata_->isLocalFile) {
        auto hud = std::make_shared<UIProgressHUD>();
        hud->setRemoveFromSuperViewOnHide(true);
        view()->addSubview(hud);
        hud->show(true);
        std::weak_ptr<UIProgressHUD> weakHud = hud;
        platform::dispatch::after(platform::dispatch::main(), 0.25, [weakHud] {
            if (auto h = weakHud.lock()) h->hide(true);
        });
        return;
    }
    uploadSavedFile();
}

void DetailViewController::uploadSavedFile()
{
    savingFileProcessing_ = true;
    CommonUtils::showLoadingActivatorInViewWithTitle(view(), "Saving");
    auto folder = std::make_shared<KQMetadata>();
    folder->path = nsstring::stringByDeletingLastPathComponentDirectly(metadata_->path);
    folder->isDir = true;

    // The backup belongs to the file, not to the pane: a pane that is gone
    // by the time the upload ends still gets it removed on success. It is
    // the only whole copy of the edit until the server holds the whole
    // file (the upload checks the server's size), so it goes only then.
    // It is a copy of the whole file, made on a worker (the interface
    // answers behind the overlay); the upload starts once it is whole,
    // whether or not the pane is still there. The upload counts as running
    // from here, so no pane offers the backup meanwhile; a quit waits for
    // the copy.
    const std::string backup = UploadBackup::backupPathForEntry(metadata_, serverInfo_);
    const std::string localPath = metadata_->localPath;
    UploadBackup::beginUpload(backup);
    auto weak = weakSelf();
    auto hold = ExitHold::make();
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High),
                              [weak, info = serverInfo_, folder, backup, localPath, hold]() mutable {
        (void)UploadBackup::saveBackup(localPath, backup);
        hold.reset();
        platform::dispatch::async(platform::dispatch::main(), [weak, info, folder, backup, localPath] {
            auto proxy = WrapperPorxy::initWithServerInfo(info);
            proxy->startUploadLocalFileToServerFolderWithOptionCompleteHanderlProgressHandler(
                localPath, folder, 0,
                [weak, backup](const std::optional<std::string> &, const platform::OptError &error) {
                    UploadBackup::endUpload(backup);
                    if (!error) UploadBackup::removeBackup(backup);
                    if (auto self = weak.lock()) {
                        self->savingFileProcessing_ = false;
                        CommonUtils::removeLoadingActivatorFromView(self->view());
                    }
                    if (error) CommonUtils::showMessageBoxWithTitleMessage("Error", kUploadFailedMessage);
                },
                [](int64_t, int64_t) {});
        });
    });
}

bool DetailViewController::offerPendingBackup(const KQMetadataPtr &entry, bool reloadVariant)
{
    const std::string backup = UploadBackup::backupPathForEntry(entry, serverInfo_);
    if (!UploadBackup::isPending(backup)) return false;
    // The server's copy may be cut short, and fetching it would replace the
    // edited cached copy: the user chooses which one to open.
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        LocalizedUtils::localizedStringForKeyComment("detail.backup.title", "Changes Not Uploaded"),
        LocalizedUtils::localizedStringForKeyComment(
            "detail.backup.message",
            "The last save of this file did not reach the server whole. The edited file is kept in "
            "Local/~UploadBackupFolder. Upload it again, or open the server's copy and keep the edited file "
            "there under another name?"));
    auto weak = weakSelf();
    alert->setCancelButtonWithTitleHandler(LocalizedUtils::localizedStringForKeyComment("cancel", "Cancel"), {});
    alert->addButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("detail.backup.upload", "Upload Again"),
        [weak, entry, backup, reloadVariant] {
            if (auto self = weak.lock()) self->openPendingBackup(entry, backup, reloadVariant);
        });
    alert->addButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("detail.backup.server", "Open Server's Copy"),
        [weak, entry, backup, reloadVariant] {
            auto self = weak.lock();
            if (!self) return;
            // Set aside, the edit cannot be replaced by the next save's
            // backup, nor offered again.
            if (auto failed = UploadBackup::setAside(backup)) {
                CommonUtils::showMessageBoxWithTitleMessage("Error", failed->localizedDescription);
                return;
            }
            self->openServerFile(entry, reloadVariant);
        });
    alert->show();
    return true;
}

void DetailViewController::openPendingBackup(const KQMetadataPtr &entry, const std::string &backup, bool reloadVariant)
{
    // Still pending? Another pane may have uploaded or set it aside while
    // the question was up.
    if (!UploadBackup::isPending(backup)) {
        openServerFile(entry, reloadVariant);
        return;
    }
    cancelProxy();
    metadata_ = entry;
    entry->localPath = WrapperPorxy::cachePathForMetadataWithServerInfo(entry, serverInfo_);
    // The edit goes back over the cached copy on a worker (a copy of the
    // whole file), behind the overlay; the pane shows and uploads it then,
    // unless it was given another file meanwhile.
    CommonUtils::showLoadingActivatorInView(view());
    auto weak = weakSelf();
    const std::string target = entry->localPath;
    platform::dispatch::async(platform::dispatch::global(platform::dispatch::Priority::High),
                              [weak, entry, backup, target, reloadVariant] {
        auto failed = std::make_shared<platform::OptError>(UploadBackup::restoreBackup(backup, target));
        platform::dispatch::async(platform::dispatch::main(), [weak, entry, failed, reloadVariant] {
            auto self = weak.lock();
            if (!self) return;
            CommonUtils::removeLoadingActivatorFromView(self->view());
            if (*failed) {
                CommonUtils::showMessageBoxWithTitleMessage("Error", (*failed)->localizedDescription);
                return;
            }
            if (self->metadata_ != entry) return;
            self->finishRemoteLoad(reloadVariant);
            self->uploadSavedFile();
        });
    });
}

void DetailViewController::reloadText()
{
    if (!metadata_) return;
    if (!textHasUnsavedChanges()) {
        readTextAgain();
        return;
    }
    // A new read would replace the edited text: the display settings apply
    // to it as it is, and the user decides about the rest.
    applyTextDisplaySettings();
    auto alert = VantrelAlertView::alertViewWithTitleMessage(
        LocalizedUtils::localizedStringForKeyComment("detail.unsaved.title", "Unsaved Changes"),
        LocalizedUtils::localizedStringForKeyComment(
            "detail.unsaved.message",
            "The text has changes that are not saved. Read the file again with the new settings and drop them?"));
    auto weak = weakSelf();
    alert->setCancelButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("detail.unsaved.keep", "Keep Changes"), {});
    alert->addButtonWithTitleHandler(
        LocalizedUtils::localizedStringForKeyComment("detail.unsaved.reread", "Read Again"), [weak] {
            if (auto self = weak.lock()) self->readTextAgain();
        });
    alert->show();
}

std::shared_ptr<CodeEditorView> DetailViewController::currentCodeEditor()
{
    return std::dynamic_pointer_cast<CodeEditorView>(textReaderView_);
}

void DetailViewController::textSyntaxChosen(const std::string &syntaxName)
{
    chosenSyntax_ = {metadata_ ? metadata_->localPath : std::string(), syntaxName};
}

void DetailViewController::readTextAgain()
{
    if (!metadata_) return;
    metadata_->openInTextEditor = true;
    metadata_->fileType = kTextFileType;
    loadFile();
}

void DetailViewController::searchBtnClicked(const UIBarButtonItemPtr &)
{
    if (auto bar = codeSearchView_.lock()) {
        bar->dismissSearchViewWithAnimation(true);
        return;
    }
    auto nav = navigationController();
    if (!nav) return;
    if (CommonUtils::isIPhone()) navigationItem().setHidesBackButton(true);
    const CGFloat width = nav->navigationBar()->frame().size.width;
    auto bar = CodeEditorSearchView::make(CGRectMake(0, -64, width, 44));
    if (auto editor = std::dynamic_pointer_cast<CodeEditorView>(textReaderView_)) bar->setCodeEditorView(editor);
    nav->navigationBar()->addSubview(bar);
    bar->setPreviousButtonAction(nullptr);
    bar->setNextButtonAction(nullptr);
    auto weak = weakSelf();
    bar->setDoneButtonAction([weak](CodeEditorSearchView &) {
        if (auto self = weak.lock(); self && CommonUtils::isIPhone()) self->navigationItem().setHidesBackButton(false);
    });
    std::weak_ptr<CodeEditorSearchView> weakBar = bar;
    UIView::animateWithDurationAnimations(0.25, [weakBar] {
        if (auto b = weakBar.lock()) {
            CGRect frame = b->frame();
            frame.origin.y = 0;
            b->setFrame(frame);
        }
    });
    codeSearchView_ = bar;
}

// Local files of every type opened in the viewer pane as the browsers open
// them: the road each takes, the title, what its viewer is given, the
// "Open With" question of HTML files, a failing web view, and the history.
#include "ViewerTestKit.h"

#include "platform/dispatch/MainLoop.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Url.h"
#include "tests/support/pdf-fixtures/PdfFixtures.h"

namespace viewertest {
namespace {

// Opens local entries of different types in a viewer pane and checks what the pane then holds.
// SetUp writes ten files under docs and lists their entries in folder; the tests hand an entry and
// a list to openLocal, wait with waitShown and read the road, the title and the viewer from the
// pane. Entries are shared pointers, so a flag or type set on one is seen through folder for the
// rest of that test. GoogleTest builds a new fixture for each test, so such changes don't reach
// the next one. The suite runs once as a phone and once as a pad.
class LocalRoadsTest : public ViewerTest {
protected:
    void SetUp() override
    {
        // The base comes first because the lines below already write files under docs.
        ViewerTest::SetUp();
        testsupport::pdf::Options options;
        options.pages = 1;
        testsupport::pdf::makePdf(docs + "/doc.pdf", options);
        // These files hold plain text such as "content of clip.mp4", so the roads expected below
        // can't depend on a movie, image or song that decodes.
        for (const char *name : {"clip.mp4", "photo.jpg", "song.mp3", "notes.txt", "page.html", "sheet.docx",
                                 "data.xyz", "second.png", "other.m4a"})
            writeDocument(name, std::string("content of ") + name);
        // The order of this list counts: photo.jpg stands before second.png and song.mp3 before
        // other.m4a, and the gallery and playlist tests expect index 1 for the later one of each
        // pair.
        for (const char *name : {"doc.pdf", "clip.mp4", "photo.jpg", "song.mp3", "notes.txt", "page.html",
                                 "sheet.docx", "data.xyz", "second.png", "other.m4a"})
            folder->push_back(localEntry(docs + "/" + name));
    }
    // The tests compare the pane's metadata with the result by pointer, so repeated calls for one
    // name have to give the same object.
    KQMetadataPtr entry(const std::string &name) const { return entryNamed(*folder, name); }
    // Keeps the list's order, so comparing the result checks the order as well as the membership,
    // and a failure prints readable names.
    static std::vector<std::string> names(const KQMetadataList &entries)
    {
        std::vector<std::string> out;
        for (const auto &e : entries)
            out.push_back(e->name);
        return out;
    }

    std::shared_ptr<KQMetadataList> folder = std::make_shared<KQMetadataList>();
};

// One row of the road table. openInTextEditor is set on the entry before it is opened; fileType is
// the type the entry must have afterwards, not one given to it.
struct LocalCase {
    std::string name;
    bool openInTextEditor;
    ViewerRoad road;
    int32_t fileType;
};

// Three files come twice, first by their own type and later as text. photo.jpg, for example, must
// end its first row as KQFileTypeImage and its second as KQFileTypeText, so a type left by an
// earlier open must not decide the later one. page.html stays KQFileTypeUnknown here because its
// question is never answered.
TEST_P(LocalRoadsTest, EachTypeTakesItsRoadWithTheEntrysTitle)
{
    const std::vector<LocalCase> cases = {
        {"doc.pdf", false, ViewerRoad::PDF, KQFileTypePDF},
        {"clip.mp4", false, ViewerRoad::Movie, KQFileTypeMovie},
        {"photo.jpg", false, ViewerRoad::Gallery, KQFileTypeImage},
        {"song.mp3", false, ViewerRoad::Audio, KQFileTypeAudio},
        {"notes.txt", false, ViewerRoad::Text, KQFileTypeText},
        {"page.html", false, ViewerRoad::OpenWith, KQFileTypeUnknown},
        {"sheet.docx", false, ViewerRoad::Web, KQFileTypeOffice},
        {"data.xyz", false, ViewerRoad::Unsupported, KQFileTypeUnknown},
        {"photo.jpg", true, ViewerRoad::Text, KQFileTypeText},
        {"doc.pdf", true, ViewerRoad::Text, KQFileTypeText},
        {"data.xyz", true, ViewerRoad::Text, KQFileTypeText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + (c.openInTextEditor ? " as text" : ""));
        // The page.html row leaves its "Open With" question unanswered. It is dropped here without
        // running its handlers, so it can't stand over the panes of the rows that follow.
        UIDialogView::dismissAllWithoutCallbacks();
        auto e = entry(c.name);
        e->openInTextEditor = c.openInTextEditor;
        auto pane = openLocal(e, folder);
        ASSERT_TRUE(pane);
        ASSERT_TRUE(waitShown(pane));
        EXPECT_EQ(pane->road(), c.road);
        EXPECT_EQ(pane->title(), c.name);
        EXPECT_EQ(e->fileType.load(), c.fileType);
        EXPECT_EQ(pane->metadata(), e);
        EXPECT_EQ(pane->folderContents(), folder);
        // A local file is read where it is.
        EXPECT_EQ(e->localPath, docs + "/" + c.name);
        // These three compare in both directions: a viewer must exist on its own road and must be
        // absent on the others. A Text row thus also proves that there is neither a PDF view nor a
        // web view.
        EXPECT_EQ(pane->pdfview() != nullptr, c.road == ViewerRoad::PDF);
        EXPECT_EQ(pane->textReaderView() != nullptr, c.road == ViewerRoad::Text);
        EXPECT_EQ(pane->webview() != nullptr, c.road == ViewerRoad::Web);
        if (c.road == ViewerRoad::Web) {
            EXPECT_EQ(pane->webview()->request(), platform::url::fileURLWithPath(docs + "/" + c.name));
            EXPECT_TRUE(pane->webview()->scalesPageToFit());
        }
        if (c.road == ViewerRoad::PDF) {
            EXPECT_EQ(pane->pdfview()->pdfFilePath(), docs + "/doc.pdf");
        }
        if (c.road == ViewerRoad::Movie) {
            // Ends the test before the next lines would dereference a null road.
            ASSERT_TRUE(pane->movieRoad());
            EXPECT_EQ(pane->movieRoad()->url, platform::url::fileURLWithPath(docs + "/clip.mp4"));
            EXPECT_EQ(pane->movieRoad()->source, MovieRoad::File);
        }
        // The entry stays in folder, which the next row's pane receives too, so the flag must not
        // outlast its row.
        e->openInTextEditor = false;
    }
}

// Of the ten entries in folder two are images. Pages count from zero, so second.png, the later of
// them, is page 1.
TEST_P(LocalRoadsTest, TheGalleryGetsTheFoldersImagesAndOpensAtTheTappedOne)
{
    auto pane = openLocal(entry("second.png"), folder);
    ASSERT_TRUE(waitShown(pane));
    ASSERT_EQ(pane->road(), ViewerRoad::Gallery);
    ASSERT_TRUE(pane->galleryRoad());
    EXPECT_EQ(names(pane->galleryRoad()->files), (std::vector<std::string>{"photo.jpg", "second.png"}));
    EXPECT_EQ(pane->galleryRoad()->currentPage, 1);
    EXPECT_FALSE(pane->galleryRoad()->serverInfo);

    // Opened from a list that does not hold it: the first page.
    auto alone = localEntry(writeDocument("sub/third.gif", "gif"));
    pane = openLocal(alone, listOf({entry("photo.jpg"), entry("notes.txt")}));
    ASSERT_TRUE(waitShown(pane));
    ASSERT_TRUE(pane->galleryRoad());
    // The opened image is not added to the list it was missing from: third.gif is absent,
    // notes.txt is filtered out, and page 0 is still a valid index into what remains.
    EXPECT_EQ(names(pane->galleryRoad()->files), (std::vector<std::string>{"photo.jpg"}));
    EXPECT_EQ(pane->galleryRoad()->currentPage, 0);
}

TEST_P(LocalRoadsTest, TheAudioPlaylistIsTheFoldersAudioFilesPlayedFromTheDevice)
{
    auto pane = openLocal(entry("other.m4a"), folder);
    ASSERT_TRUE(waitShown(pane));
    ASSERT_EQ(pane->road(), ViewerRoad::Audio);
    ASSERT_TRUE(pane->audioRoad());
    // The files are compared before the index, since index 1 means other.m4a only if song.mp3
    // comes first.
    EXPECT_EQ(names(pane->audioRoad()->files), (std::vector<std::string>{"song.mp3", "other.m4a"}));
    EXPECT_EQ(pane->audioRoad()->currentFileIndex, 1);
    EXPECT_TRUE(pane->audioRoad()->isLocalFiles);
}

TEST_P(LocalRoadsTest, LibraryItemsKeepTheirTypes)
{
    // A photo-library photo among library items: found by identity, even
    // when another item carries the same name.
    auto photo = std::make_shared<KQMetadata>();
    photo->name = "IMG_0001.JPG";
    photo->fileType = KQFileTypeLibraryPhoto;
    // A copy with the same name and type but another address. A search by name would stop at this
    // one, which stands first in the album.
    auto twin = std::make_shared<KQMetadata>(*photo);
    auto video = std::make_shared<KQMetadata>();
    video->name = "IMG_0002.MOV";
    video->fileType = KQFileTypeLibraryVideo;
    auto album = listOf({twin, video, photo});

    auto pane = openLocal(photo, album);
    ASSERT_TRUE(waitShown(pane));
    // The name ends in .JPG, yet the type must not turn into KQFileTypeImage, as it does for
    // photo.jpg in folder.
    EXPECT_EQ(photo->fileType.load(), KQFileTypeLibraryPhoto);
    ASSERT_EQ(pane->road(), ViewerRoad::Gallery);
    ASSERT_TRUE(pane->galleryRoad());
    // Compares pointers, which is what tells photo from twin. The video between them is left out,
    // so photo moves from index 2 in the album to page 1 in the gallery.
    EXPECT_EQ(pane->galleryRoad()->files, (KQMetadataList{twin, photo}));
    EXPECT_EQ(pane->galleryRoad()->currentPage, 1);

    pane = openLocal(video, album);
    ASSERT_TRUE(waitShown(pane));
    EXPECT_EQ(video->fileType.load(), KQFileTypeLibraryVideo);
    // The library type leads to a road of its own rather than to ViewerRoad::Movie, which clip.mp4
    // takes.
    EXPECT_EQ(pane->road(), ViewerRoad::LibraryMovie);
    EXPECT_EQ(pane->title(), "IMG_0002.MOV");
}

TEST_P(LocalRoadsTest, HtmlAsksOpenWithAndEachButtonDoesItsPart)
{
    auto html = entry("page.html");
    const std::string url = platform::url::fileURLWithPath(docs + "/page.html");
    // The file is opened anew for each button, with the same entry. After "Text Editor" that entry
    // carries KQFileTypeText, and the "Web Browser" round must ask the question all the same.
    // Taking the button as std::string makes the comparisons below go by content.
    for (const std::string button : {"Cancel", "Text Editor", "Web Browser"}) {
        SCOPED_TRACE(button);
        auto pane = openLocal(html, folder);
        ASSERT_TRUE(waitShown(pane));
        auto nav = navigationOf(pane);
        ASSERT_TRUE(nav);
        // Read before the question is answered, so that the Cancel branch can show that the
        // toolbar was left as it was.
        const bool toolbarHidden = nav->isToolbarHidden();
        // The cast gives null when no dialog came or when it is not an alert; the check after it
        // covers both.
        auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Open With"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "");
        EXPECT_EQ(alert->shownButtonTitles(), (std::vector<std::string>{"Text Editor", "Web Browser", "Cancel"}));
        EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), "Cancel");
        ASSERT_TRUE(alert->simulateTapButtonWithTitle(button));
        // After Cancel the road never changes, so this wait runs to its limit of 5. Its result is
        // therefore not asserted, and the branches below check the road instead. The drain then
        // lets work already queued on the main loop finish before anything is read.
        platform::MainLoop::runUntil([&] { return pane->road() != ViewerRoad::OpenWith; }, 5);
        platform::MainLoop::drain();
        EXPECT_EQ(pane->title(), "page.html");
        if (button == "Cancel") {
            EXPECT_EQ(pane->road(), ViewerRoad::OpenWith);
            EXPECT_EQ(nav->isToolbarHidden(), toolbarHidden);
            EXPECT_FALSE(pane->webview());
            EXPECT_FALSE(pane->textReaderView());
        } else if (button == "Text Editor") {
            EXPECT_EQ(pane->road(), ViewerRoad::Text);
            EXPECT_EQ(html->fileType.load(), KQFileTypeText);
            EXPECT_TRUE(pane->textReaderView());
            EXPECT_FALSE(nav->navigationBar()->isTranslucent());
        } else {
            EXPECT_EQ(pane->road(), ViewerRoad::Web);
            ASSERT_TRUE(pane->webview());
            EXPECT_EQ(pane->webview()->request(), url);
            EXPECT_FALSE(nav->navigationBar()->isTranslucent());
            EXPECT_FALSE(nav->toolbar()->isTranslucent());
        }
        EXPECT_FALSE(UIDialogView::topDialog());
    }
}

// A page that takes a while to read and parse shows "Loading..." over the
// pane for as long as the web view loads it, and its lines once it has.
TEST_P(LocalRoadsTest, ALargePageInTheWebBrowserShowsLoadingUntilItsLinesShow)
{
    std::string html = "<html><head><title>Big</title></head><body>";
    // The paragraphs run from 0 to 19999, and their number is there to keep the load going long
    // enough to be watched.
    for (int i = 0; i < 20000; ++i) html += "<p>paragraph " + std::to_string(i) + "</p>\n";
    html += "</body></html>";
    auto page = localEntry(writeDocument("big.html", html));
    auto pane = openLocal(page, listOf({page}));
    ASSERT_TRUE(waitShown(pane));
    auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Open With"));
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->simulateTapButtonWithTitle("Web Browser"));
    // The web view is made some time after the tap, so the test waits for it before taking hold of
    // it.
    ASSERT_TRUE(platform::MainLoop::runUntil([&] { return pane->webview() != nullptr; }, 60));
    auto web = pane->webview();
    // Looks the overlay up by its tag at each call, so it gives null as soon as the view is gone.
    auto overlay = [&] { return pane->view()->viewWithTag(DetailViewController::kLoadingViewTag); };
    // Without this check a load that had already ended would end the wait below at once, and
    // shownWhileLoading would stay true with nothing observed.
    ASSERT_TRUE(web->isLoading());
    bool shownWhileLoading = true;
    ASSERT_TRUE(platform::MainLoop::runUntil(
        [&] {
            // Tested each time the condition is polled. Once the overlay is missing during the
            // load the flag stays false, even if the overlay comes back.
            if (web->isLoading() && !overlay()) shownWhileLoading = false;
            return !web->isLoading();
        },
        120));
    EXPECT_TRUE(shownWhileLoading);
    EXPECT_FALSE(overlay());
    EXPECT_EQ(web->pageTitle(), "Big");
    // One line for each paragraph: the title is not counted among the lines.
    ASSERT_EQ(web->pageLines().size(), 20000u);
    EXPECT_EQ(web->pageLines().back(), "paragraph 19999");
}

TEST_P(LocalRoadsTest, ADocumentTheWebViewCannotReadSaysFileCantBeOpened)
{
    auto sheet = entry("sheet.docx");
    // The file goes after its entry was made, so the pane still picks the Web road by type and the
    // failure shows only when the web view loads. The call gives a true value on error, hence
    // ASSERT_FALSE.
    ASSERT_FALSE(platform::fs::removeItem(docs + "/sheet.docx"));
    auto pane = openLocal(sheet, folder);
    ASSERT_TRUE(waitShown(pane));
    EXPECT_EQ(pane->road(), ViewerRoad::Web);
    auto alert = std::dynamic_pointer_cast<UIAlertView>(waitDialog("Error"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "File can't be opened!");
    EXPECT_EQ(alert->shownButtonTitles(), (std::vector<std::string>{"OK"}));
}

TEST_P(LocalRoadsTest, ClearingRemovesTheViewerAndTheTitle)
{
    for (const char *name : {"doc.pdf", "notes.txt", "sheet.docx", "photo.jpg"}) {
        SCOPED_TRACE(name);
        auto pane = openLocal(entry(name), folder);
        ASSERT_TRUE(waitShown(pane));
        // On these two roads the pane must hold a subview before the clearing; otherwise finding
        // none afterwards would prove nothing.
        if (pane->road() == ViewerRoad::PDF || pane->road() == ViewerRoad::Web) {
            ASSERT_FALSE(pane->view()->subviews().empty());
        }
        pane->cleanContentView();
        EXPECT_EQ(pane->title(), "");
        EXPECT_EQ(pane->road(), ViewerRoad::None);
        EXPECT_FALSE(pane->pdfview());
        EXPECT_FALSE(pane->webview());
        EXPECT_FALSE(pane->textReaderView());
        EXPECT_FALSE(pane->galleryRoad());
        EXPECT_TRUE(pane->view()->subviews().empty());
        EXPECT_TRUE(navigationOf(pane)->isToolbarHidden());
    }
}

TEST_P(LocalRoadsTest, ALocalFileIsRecordedOnceUnderItsPathAsLocal)
{
    // Two rounds over two files make four opens, which must leave two rows: opening a file again
    // adds none.
    for (int round = 0; round < 2; ++round) {
        for (const char *name : {"notes.txt", "photo.jpg"}) {
            auto pane = openLocal(entry(name), folder);
            ASSERT_TRUE(waitShown(pane));
        }
    }
    EXPECT_EQ(historyRows(), (std::vector<std::pair<std::string, std::string>>{{docs + "/notes.txt", "Local"},
                                                                               {docs + "/photo.jpg", "Local"}}));
}

TEST_P(LocalRoadsTest, MoviesAndPdfsGetTheContentFrameOfTheDeviceAndTheMasterList)
{
    // The iPad's pane is the split view's detail, as the root layout has it.
    auto split = std::make_shared<UISplitViewController>();
    // On the pad the navigation moves from the window into the split view. The window lets go of
    // its root first and takes the split only once both sides and the pane are joined to it.
    if (pad()) {
        window->setRootViewController(nullptr);
        split->setViewControllers({UINavigationController::create(std::make_shared<UIViewController>()), navigation});
        lastingPane->setSplitViewController(split);
        window->setRootViewController(split);
    }
    struct Case {
        UIDeviceOrientation orientation;
        bool hideMaster;
        CGRect padFrame;
    };
    // In landscape the detail is 704 wide beside the master list and 1024 without it, so hiding
    // the list gives the pane 320 more. The row that hides it stands last, because no step brings
    // the list back.
    const std::vector<Case> cases = {
        {UIDeviceOrientation::Portrait, false, CGRectMake(0, 0, 768, 1004)},
        {UIDeviceOrientation::LandscapeLeft, false, CGRectMake(0, 0, 704, 748)},
        {UIDeviceOrientation::LandscapeRight, true, CGRectMake(0, 0, 1024, 748)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        UIDevice::currentDevice().setOrientation(c.orientation);
        // The call is a toggle: on a list already hidden it would show it again, hence the check.
        if (c.hideMaster && split->isShowingMaster())
            split->toggleMasterView();
        for (const char *name : {"clip.mp4", "doc.pdf"}) {
            auto pane = openLocal(entry(name), folder);
            ASSERT_TRUE(waitShown(pane));
            // The frames of the table hold for the pad alone; on the phone the pane's own view
            // gives the size.
            const CGRect expected = pad() ? c.padFrame : pane->view()->frame();
            EXPECT_TRUE(pane->detailViewFrame() == expected) << name;
            const CGRect shown = pane->road() == ViewerRoad::PDF ? pane->pdfview()->frame() : pane->movieRoad()->frame;
            EXPECT_TRUE(shown == expected) << name;
        }
    }
}

TEST_P(LocalRoadsTest, TheGalleryAndThePlayerTellThePaneWhatTheyShow)
{
    auto pane = openLocal(entry("photo.jpg"), folder);
    ASSERT_TRUE(waitShown(pane));
    // The same pane seen through the interface its viewers report to. Pages count from 1 in these
    // calls: second.png is page 2 of 2 here, while the gallery road's currentPage for it is 1.
    std::shared_ptr<PageScrollViewDelegate> delegate = pane;
    // The gallery turns to the next image: it becomes the entry and the title.
    delegate->didScrollToPageWithPageCountWithFile(2, 2, entry("second.png"));
    EXPECT_EQ(pane->metadata(), entry("second.png"));
    EXPECT_EQ(pane->title(), "second.png");
    // A page count without a file changes neither.
    delegate->didScrollToPageWithPageCountWithFile(1, 2, nullptr);
    EXPECT_EQ(pane->metadata(), entry("second.png"));
    EXPECT_EQ(pane->title(), "second.png");
    // The player moves on to the next song.
    delegate->didPlayingFile(entry("other.m4a"));
    // The pane was opened on the gallery road, and the player's report must take effect on it
    // nevertheless.
    EXPECT_EQ(pane->metadata(), entry("other.m4a"));
    EXPECT_EQ(pane->title(), "other.m4a");
}

INSTANTIATE_TEST_SUITE_P(Idioms, LocalRoadsTest,
                         ::testing::Values(UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad), idiomName);

} // namespace
} // namespace viewertest

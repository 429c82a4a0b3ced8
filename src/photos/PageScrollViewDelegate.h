// PageScrollViewDelegate: how the media views (the photo gallery, the audio
// player) tell the viewer pane what they show. Every method is optional.
// Main thread.
#pragma once

#include "util/KQMetadata.h"

class PageScrollViewDelegate {
public:
    virtual ~PageScrollViewDelegate() = default;
    // page counts from 1; file is the entry now shown.
    virtual void didScrollToPageWithPageCountWithFile(int page, int pageCount, const KQMetadataPtr &file) {}
    // The entry the audio player plays now.
    virtual void didPlayingFile(const KQMetadataPtr &file) {}
    // Declared for the viewer pane; nothing sends it.
    virtual void didScrollToPageWithPageCount(int page, int pageCount) {}
};

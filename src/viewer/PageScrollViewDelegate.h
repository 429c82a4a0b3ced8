// PageScrollViewDelegate: how the media views (the photo gallery, the audio
// player) tell the viewer pane what they show. Every callback is optional;
// the defaults do nothing. Main thread only. The views hold their delegate
// weakly.
#pragma once

#include "util/KQMetadata.h"

class PageScrollViewDelegate {
public:
    virtual ~PageScrollViewDelegate() = default;

    // page counts from 1; sent by nothing at present.
    virtual void didScrollToPageWithPageCount(int page, int pageCount) {}
    // page counts from 1; file: the entry now shown (the gallery).
    virtual void didScrollToPageWithPageCountWithFile(int page, int pageCount, const KQMetadataPtr &file) {}
    // file: the entry now playing (the audio player).
    virtual void didPlayingFile(const KQMetadataPtr &file) {}
};

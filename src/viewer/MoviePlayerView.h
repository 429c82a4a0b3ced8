// MoviePlayerView: one movie in the viewer pane, played by an
// MPMoviePlayerController with embedded controls: a local file, a
// photo-library video or a stream of the streaming server. Starting a movie
// stops the music of the shared audio player and empties the holder. A
// spinner (tag -100) shows until the first load-state change; a movie that
// cannot play ends with the alert "Error" / "The movie's file format isn't
// recognized.".
//
// Threads: main thread only.
#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIView.h"

#include <memory>
#include <string>

class MPMoviePlayerController;

class MoviePlayerView : public UIView {
public:
    static constexpr int kSpinnerTag = -100;

    // sourceType: 1 a file, 2 a stream.
    static std::shared_ptr<MoviePlayerView> initWithFrameWithFileURLWithMovieSourceType(CGRect frame, const std::string &url,
                                                                                         int sourceType);
    ~MoviePlayerView() override;

    void prepareToPlay(const std::string &url);
    int movieSourceType() const { return movieSourceType_; }
    void setMovieSourceType(int type) { movieSourceType_ = type; }
    const std::shared_ptr<MPMoviePlayerController> &moviePlayer() const { return moviePlayer_; }

    void streamPlayerDidFinishPlaying(const platform::Notification &notification);
    void streamPlayerLoadStateChanged(const platform::Notification &notification);

    // "movie playing|paused|stopped 0:00:03 / 0:00:10" for the console.
    std::string consoleText() const override;

private:
    explicit MoviePlayerView(CGRect frame) : UIView(frame) {}
    void removeSpinner();

    std::shared_ptr<MPMoviePlayerController> moviePlayer_;
    int movieSourceType_ = 0;
    platform::ObserverToken finishObserver_ = 0;
    platform::ObserverToken loadObserver_ = 0;
};

// The shared audio session in place of the platform's: the category the
// application asked for and whether it made the session active. Nothing on
// Linux depends on them; players and tests read them back.
//
// Threads: any.
#pragma once

#include <memory>
#include <mutex>
#include <string>

inline constexpr const char *AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char *AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char *AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";

class AVAudioSession {
public:
    static AVAudioSession &sharedInstance();

    bool setCategory(const std::string &category);
    std::string category() const;
    bool setActive(bool active);
    bool isActive() const;

private:
    AVAudioSession() = default;
    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    bool active_ = false;
};

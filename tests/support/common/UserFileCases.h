// What a reader of a user's file may meet under the name it is given, made
// for the readers' tests: a named pipe without a writer, a link to a device,
// another file put in the name's place right after the reader opened it, and
// the file cut short right after it was opened.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace testsupport {

// Makes path a named pipe nobody writes to; fails the running test when it
// cannot.
void makeNamedPipe(const std::string &path);

// Makes path a symbolic link to /dev/zero; fails the running test when it
// cannot.
void makeLinkToDevice(const std::string &path);

// While one lives, the first open of `path` by the user-file opener is
// followed at once, before the opener returns, by `replacement` renamed over
// `path`. A reader that opens the name again after its check meets the
// replacement; one that keeps to the file it opened never does. swapped()
// tells that the swap took place, so a test never passes without one.
class SwapAfterOpen {
public:
    SwapAfterOpen(const std::string &path, const std::string &replacement);
    ~SwapAfterOpen();
    SwapAfterOpen(const SwapAfterOpen &) = delete;
    SwapAfterOpen &operator=(const SwapAfterOpen &) = delete;

    bool swapped() const { return *swapped_; }

private:
    std::shared_ptr<std::atomic<bool>> swapped_ = std::make_shared<std::atomic<bool>>(false);
};

// While one lives, the first open of `path` by the user-file opener is
// followed at once, before the opener returns, by the file cut down to
// `keep` bytes (as another program truncates a file a reader is copying).
// A reader that takes the end it meets for the end of the file hands over a
// torn copy; one that holds to the size it opened fails. cut() tells that
// the cut took place.
class CutShortAfterOpen {
public:
    CutShortAfterOpen(const std::string &path, unsigned long long keep);
    ~CutShortAfterOpen();
    CutShortAfterOpen(const CutShortAfterOpen &) = delete;
    CutShortAfterOpen &operator=(const CutShortAfterOpen &) = delete;

    bool cut() const { return *cut_; }

private:
    std::shared_ptr<std::atomic<bool>> cut_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace testsupport

// What a reader of a user's file may meet under the name it is given, made
// for the readers' tests: a named pipe without a writer, a link to a device,
// and another file put in the name's place right after the reader opened it.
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

} // namespace testsupport

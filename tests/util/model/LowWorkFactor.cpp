// The stores keep the passcode and its answers as slow salted digests. Every
// digest keeps its own iteration count, so the tests make theirs with a small
// count: the checks stay the same, only the key stretching is shorter (full
// strength costs tens of seconds a test under the sanitizers). The
// digest's own tests keep the shipped count.
#include "platform/security/SecretDigest.h"

#include <gtest/gtest.h>

namespace {

class LowWorkFactor : public ::testing::Environment {
public:
    void SetUp() override { platform::SecretDigest::setWorkFactor(1000); }
};

const auto *const kRegistered = ::testing::AddGlobalTestEnvironment(new LowWorkFactor);

} // namespace

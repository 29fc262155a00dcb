// The operator's copies of the receiver's facts (platform/host/operator/
// ReceiverFacts.h) against the receiver's own. The machine may not include the
// receiver's headers; a test may. The timer's rate is no copy: it is the
// machine's own 8254's.
#include <gtest/gtest.h>

#include "capture/Capture.h"
#include "common/ReceiveState.h"
#include "demod/Demod.h"
#include "platform/host/operator/ReceiverFacts.h"

namespace {

TEST(OperatorFactsTest, TheOperatorsCopiesAreTheReceivers) {
  EXPECT_EQ(host::receiver::kNudgeDivisor, NudgeDivisor);
  EXPECT_EQ(host::receiver::kSamplesPerPixel, SamplesPerPixel);
  EXPECT_EQ(host::receiver::kNormalTicksPerLine, NormalTicksPerLine);
}

}  // namespace

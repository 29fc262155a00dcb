// A loopback port that no one listens on now, for a server a test starts.
#pragma once

namespace testing_support {

int FreePort();

}  // namespace testing_support

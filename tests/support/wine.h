#pragma once

namespace mojing::test {

// Whether the Windows program runs under Wine rather than on Windows, for the few tests whose
// expectation differs between the two.
bool RunningUnderWine();

}  // namespace mojing::test

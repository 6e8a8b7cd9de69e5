#pragma once

// A switch of the clock service for tests that run the whole program, so that
// a daily schedule plays out in seconds and the machine's clock is never set.
//   QUORVIN_TEST_CLOCK="yyyy-MM-dd hh:mm:ss"  the clock service starts frozen
//       at that moment and moves one second at each of the program's second
//       ticks; setting the computer's clock moves it instead, and each setting
//       is told on standard error as "test clock set to yyyy-MM-dd hh:mm:ss.zzz",
//       each new minute as "test clock at yyyy-MM-dd hh:mm".
//   QUORVIN_TEST_SECOND_MS=N  the real milliseconds between two of those
//       ticks (1000 without it); read only with the clock above.
namespace platform {

// Reads the switch at start. False when it is off; an unreadable value is
// told on standard error and leaves the real clock.
bool InstallTestClock();
// Real milliseconds between two of the program's second ticks.
int SecondTickMs();
// One of the program's seconds has passed: the test clock moves with it.
void TestClockSecond();

} // namespace platform

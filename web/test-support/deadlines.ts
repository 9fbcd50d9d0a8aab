// The unit tests' deadlines: for a test that hangs, never for a slow machine. A wait inside a test
// (Testing Library's find and wait helpers, settleUntil) ends as soon as what it waits for is
// there, and gives up well before the test's own deadline, so that what it waited for is reported.
// Beside heavy load a test that takes a second alone takes tens of seconds.
export const TEST_DEADLINE_MS = 300_000;
export const WAIT_DEADLINE_MS = 60_000;

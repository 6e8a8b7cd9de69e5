#pragma once

// Runs the monitor: the start-up sequence, the message loop, the clean-up.
// Returns the process exit code.
int RunQuorvin(int argc, char** argv);

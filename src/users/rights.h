#pragma once

// Asks for the password that grants the right Value (-1: supervisor only).
// False when the operator cancelled or the password was wrong; the command
// then does nothing.
bool RequireRight(int value);

#pragma once

// Hands the width of the primary screen to the options, when a screen
// exists, so that the log window's default width follows the display.
void TakeScreenWidthFromDisplay();

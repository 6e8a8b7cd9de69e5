#pragma once

#include <cstdio>
#include <cstdlib>

// A fuzz target's promise about what its parser returned: a broken one ends
// the run, so that the input is kept.
inline void Require(bool condition, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise at line %d\n", line);
    std::abort();
}

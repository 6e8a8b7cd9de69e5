#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with the line of the promise a parser broke, so that the
// input is kept as a crash.
inline void Require(bool condition, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise at line %d\n", line);
    std::abort();
}

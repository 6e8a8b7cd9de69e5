#pragma once

#include <cstdio>
#include <cstdlib>

// A promise of the code under test that the input broke: the fuzzer stops on
// it as on a crash.
inline void Require(bool condition, int line)
{
    if (condition)
        return;
    std::fprintf(stderr, "broken promise at line %d\n", line);
    std::abort();
}

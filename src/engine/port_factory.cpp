/*
 * Keeps one process-wide serial port factory; CreateComm calls it when one is set and otherwise
 * makes a TComm.
 */
#include "engine/port_factory.h"

#include "engine/comm.h"

#include <utility>

namespace {

tCommFactory& factory()
{
    static tCommFactory f;
    return f;
}

} // namespace

tCommFactory SetCommFactory(tCommFactory f)
{
    return std::exchange(factory(), std::move(f));
}

std::unique_ptr<TCustomComm> CreateComm()
{
    if (factory())
        return factory()();
    return std::make_unique<TComm>();
}

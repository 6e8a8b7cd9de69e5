#pragma once

#include "engine/custom_comm.h"

#include <functional>
#include <memory>

// Every serial port of the engine comes from here; tests install a factory
// of in-memory ports. Installing returns the factory replaced; an empty one
// restores the real ports.
using tCommFactory = std::function<std::unique_ptr<TCustomComm>()>;
tCommFactory SetCommFactory(tCommFactory factory);
std::unique_ptr<TCustomComm> CreateComm();

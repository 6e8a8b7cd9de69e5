#pragma once

#include <QtGlobal>

#include <cstdint>
#include <functional>

// A command-channel client that asked for something; 0 when nobody asked.
using tClientHandle = quintptr;

// Tells the client that asked for a display message whether it reached the
// terminal. Does nothing for handle 0 or while no channel is listening.
void ReplyMessageResult(tClientHandle owner, int32_t elementId, bool ok);

// The command channel installs the function that carries the reply.
void SetMessageResultHandler(std::function<void(tClientHandle, int32_t, bool)> handler);

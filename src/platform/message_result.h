#pragma once

#include <QStringList>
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

// Sends a list to a channel client, from any thread: the final reply of a
// transfer the client asked for. Does nothing for handle 0 or while no
// channel is listening.
void SendToChannel(tClientHandle client, const QStringList& lines);

// The command channel installs the function that sends the list.
void SetChannelListHandler(std::function<void(tClientHandle, const QStringList&)> handler);

#pragma once

#include "platform/message_result.h"

#include <QStringList>

#include <functional>

// Answers a command-channel client with the items of its reply, in order
// (["SENDFILE", "0", "OK", detail]). Does nothing for handle 0 or while no
// channel is listening. Main thread.
void ReplyToClient(tClientHandle client, const QStringList& items);

// The command channel installs the function that carries replies.
void SetClientReplyHandler(std::function<void(tClientHandle, const QStringList&)> handler);

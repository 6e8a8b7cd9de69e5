/*
 * The reply carrier lives in a function-local static. ReplyToClient calls it directly on the
 * caller's thread, and drops the reply for handle 0 or when no carrier is installed.
 */
#include "platform/client_reply.h"

namespace {

std::function<void(tClientHandle, const QStringList&)>& handler()
{
    static std::function<void(tClientHandle, const QStringList&)> installed;
    return installed;
}

} // namespace

void ReplyToClient(tClientHandle client, const QStringList& items)
{
    if (client != 0 && handler())
        handler()(client, items);
}

void SetClientReplyHandler(std::function<void(tClientHandle, const QStringList&)> handler_)
{
    handler() = std::move(handler_);
}

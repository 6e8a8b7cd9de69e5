#include "platform/message_result.h"

#include "platform/main_thread.h"

namespace {

std::function<void(tClientHandle, int32_t, bool)>& resultHandler()
{
    static std::function<void(tClientHandle, int32_t, bool)> h;
    return h;
}

std::function<void(tClientHandle, const QStringList&)>& listHandler()
{
    static std::function<void(tClientHandle, const QStringList&)> h;
    return h;
}

} // namespace

void ReplyMessageResult(tClientHandle owner, int32_t elementId, bool ok)
{
    if (owner == 0)
        return;
    // Senders run on worker threads too; the channel lives on the main thread.
    platform::RunOnMainThread([=] {
        if (resultHandler())
            resultHandler()(owner, elementId, ok);
    });
}

void SetMessageResultHandler(std::function<void(tClientHandle, int32_t, bool)> h)
{
    resultHandler() = std::move(h);
}

void SendToChannel(tClientHandle client, const QStringList& lines)
{
    if (client == 0)
        return;
    platform::RunOnMainThread([&] {
        if (listHandler())
            listHandler()(client, lines);
    });
}

void SetChannelListHandler(std::function<void(tClientHandle, const QStringList&)> h)
{
    listHandler() = std::move(h);
}

#include "platform/message_result.h"

#include "platform/main_thread.h"

namespace {
std::function<void(tClientHandle, int32_t, bool)>& handler()
{
    static std::function<void(tClientHandle, int32_t, bool)> h;
    return h;
}
} // namespace

void ReplyMessageResult(tClientHandle owner, int32_t elementId, bool ok)
{
    if (owner == 0)
        return;
    // Senders run on worker threads too; the channel lives on the main thread.
    platform::RunOnMainThread([=] {
        if (handler())
            handler()(owner, elementId, ok);
    });
}

void SetMessageResultHandler(std::function<void(tClientHandle, int32_t, bool)> h)
{
    handler() = std::move(h);
}

/*
 * SetChannelFileSender stores the sender in a function-local static, and StartChannelFileSend
 * calls it only when one is set.
 */
#include "platform/channel_file_sender.h"

namespace {

tChannelFileSender& installedSender()
{
    static tChannelFileSender sender;
    return sender;
}

} // namespace

void SetChannelFileSender(tChannelFileSender sender)
{
    installedSender() = std::move(sender);
}

bool StartChannelFileSend(const tChannelFileRequest& request)
{
    if (!installedSender())
        return false;
    installedSender()(request);
    return true;
}

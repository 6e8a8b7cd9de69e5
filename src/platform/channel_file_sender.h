#pragma once

#include "platform/message_result.h"

#include <QString>

#include <cstdint>
#include <functional>

// A file a channel client asked to send to an XML terminal ("SENDFILE").
struct tChannelFileRequest {
    // The XML terminal that receives the file (a head's device, not the head).
    int32_t elementId = 0;
    int transferType = 3;
    // The name the terminal stores the file under.
    QString remoteName;
    // Absolute path of the file to send.
    QString localFile;
    // Answered through SendToChannel with ["SENDFILE", "0", "OK" or "KO",
    // detail] when the transfer ends.
    tClientHandle client = 0;
};

// The XML terminals' file sender installs itself here at start; the channel
// hands it each request. Once the sender has a request, the final reply to
// the client is its own.
using tChannelFileSender = std::function<void(const tChannelFileRequest&)>;
void SetChannelFileSender(tChannelFileSender sender);

// Hands the request to the installed sender; false when there is none.
bool StartChannelFileSend(const tChannelFileRequest& request);

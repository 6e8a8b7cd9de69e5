#include "engine/protocol.h"

#include "config/messages.h"
#include "config/options.h"
#include "model/element.h"
#include "model/net.h"

// Off unless asked for: QT_LOGGING_RULES="quorvin.engine.protocol.debug=true".
Q_LOGGING_CATEGORY(lcProtocol, "quorvin.engine.protocol", QtInfoMsg)

int32_t tProtocol::FindTerminalId(const QByteArray& record) const
{
    const int pos = Options().TermPos;
    const int len = Options().TermLen;
    if (pos < 1 || len < 1 || pos - 1 >= record.size())
        return 0;
    bool ok = false;
    const int number = record.mid(pos - 1, len).trimmed().toInt(&ok, 10);
    if (!ok)
        return 0;
    const tElement* terminal = fTerminal->FindTerminal(number);
    return terminal ? terminal->fId : 0;
}

void InviaRisposta(int32_t elementNo, const QString& text)
{
    tNet* root = NetRoot();
    tElement* element = root ? root->FindById(elementNo) : nullptr;
    if (!element) {
        LogEvent(LogLevel::Error, 0, Msg("NotId"));
        return;
    }
    if (element->IsConcentrated()) {
        tElement* concentrator = element->GetLineOwner();
        concentrator->fMsgAddress = element->GetFullAddress() + (concentrator->IsOneBased() ? 1 : 0);
        concentrator->QueueMessage(0, text);
        return;
    }
    element->fMsgAddress = -1;
    element->QueueMessage(0, text);
}

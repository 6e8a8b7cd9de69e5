/*
 * Finds the terminal a clocking record names, and routes display texts to the element that shows
 * them.
 */
#include "engine/protocol.h"

#include "config/messages.h"
#include "config/options.h"
#include "model/element.h"
#include "model/net.h"

// Off unless asked for: QT_LOGGING_RULES="quorvin.engine.protocol.debug=true".
Q_LOGGING_CATEGORY(lcProtocol, "quorvin.engine.protocol", QtInfoMsg)

int32_t tProtocol::FindTerminalId(const QByteArray& record) const
{
    // TermPos counts from one: with TermPos 5 and TermLen 3, characters 5 to 7 are trimmed and
    // read as a decimal number, so " 12" gives terminal 12.
    const int pos = Options().TermPos;
    const int len = Options().TermLen;
    // A position or length below one, or a position past the record's end, names no terminal.
    if (pos < 1 || len < 1 || pos - 1 >= record.size())
        return 0;
    bool ok = false;
    const int number = record.mid(pos - 1, len).trimmed().toInt(&ok, 10);
    if (!ok)
        return 0;
    const tElement* terminal = fTerminal->FindTerminal(number);
    return terminal ? terminal->fId : 0;
}

tElement& DisplayTarget(tElement& element)
{
    return element.IsConcentrated() ? *element.GetLineOwner() : element;
}

void QueueForDisplay(tElement& element, tClientHandle owner, const QString& text)
{
    tElement& target = DisplayTarget(element);
    // -1 when the element shows its own text; else its full address, plus one when the target
    // counts from one.
    target.fMsgAddress =
        &target == &element ? -1 : element.GetFullAddress() + (target.IsOneBased() ? 1 : 0);
    target.QueueMessage(owner, text);
}

void InviaRisposta(int32_t elementNo, const QString& text)
{
    tNet* root = NetRoot();
    tElement* element = root ? root->FindById(elementNo) : nullptr;
    if (!element) {
        // A missing tree root also lands here.
        LogEvent(LogLevel::Error, 0, Msg("NotId"));
        return;
    }
    QueueForDisplay(*element, 0, text);
}

/*
 * Flags termination, shows the key's message, then ends the program.
 */
#include "log/fatal_stop.h"

#include "config/messages.h"
#include "platform/acquisition_context.h"

void FatalStop(const QString& key)
{
    SetTerminating(true);
    ShowMsg(key);
    EndProgram();
}

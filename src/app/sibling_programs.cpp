/*
 * Starts the sibling programs from their fixed paths and shows a catalogue message when a launch
 * fails; Marlo is skipped silently when its file is absent.
 */
#include "app/sibling_programs.h"

#include "config/files.h"
#include "config/messages.h"
#include "platform/process.h"

#include <QFileInfo>

bool MarloAvailable()
{
    return QFileInfo::exists(MarloFileName());
}

void LaunchMarlo()
{
    if (!MarloAvailable())
        return;
    if (!platform::LaunchProgram(MarloFileName()))
        ShowMsg("ErrMarlo");
}

void SendPrograms()
{
    if (!platform::LaunchProgram(SendPgmFileName()))
        ShowMsg("NotSendPgm");
}

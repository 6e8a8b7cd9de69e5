/*
 * Starts a program detached through QProcess, with the program's own folder as working directory.
 * Hidden mode points all three standard streams at the null device, and the result is
 * startDetached's success.
 */
#include "platform/process.h"

#include <QFileInfo>
#include <QProcess>

namespace platform {

bool LaunchProgram(const QString& program, const QStringList& arguments, bool hidden)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    if (hidden) {
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    return process.startDetached();
}

} // namespace platform

#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts a program without waiting for it. False stands for the launch codes
// below 32 that the callers treat as failure. A hidden start detaches the
// program from our terminal as well.
bool LaunchProgram(const QString& program, const QStringList& arguments = {}, bool hidden = false);

} // namespace platform

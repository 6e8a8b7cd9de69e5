#pragma once

#include <QByteArrayView>
#include <QString>

namespace platform {

// Files whose content must survive a crash at any moment (a kill, a power
// cut). Each returns false with the system's reason in error when a step
// failed.

// Replaces the whole content of a file, or creates it: written to a temporary
// file in the same folder, synced, renamed over the file, and the folder
// synced, so that the file holds either its old content or the new one. The
// file keeps its permissions.
bool ReplaceFile(const QString& path, QByteArrayView content, QString& error);
// Removes a file for good; a missing file counts as removed.
bool RemoveFile(const QString& path, QString& error);
// Appends to a file, created (durably) when missing; SyncFile makes the
// bytes durable.
bool AppendToFile(const QString& path, QByteArrayView bytes, QString& error);
// Makes what was written to the file durable.
bool SyncFile(const QString& path, QString& error);

} // namespace platform

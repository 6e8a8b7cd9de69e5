#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <optional>

namespace platform {

// What tells one state of a file from another without reading it: a file
// replaced, grown or rewritten has another identity.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// One stat of the path; nothing when it cannot be reached.
std::optional<FileIdentity> IdentityOf(const QString& path);

// Whether what was read of a file in this state may be kept for later reads
// of the same state. File times are coarser than writes: a file modified in
// the last second may be modified again without its identity changing, so its
// reading is not kept until it has settled.
bool Settled(const FileIdentity& identity);

// The bytes of files read once per state of each file: a later read of an
// unchanged file costs one stat. Safe from any thread.
class tFileContentCache {
public:
    // Nothing when the file cannot be read.
    std::optional<QByteArray> Read(const QString& path);

private:
    struct Entry {
        FileIdentity identity;
        QByteArray content;
    };
    QMutex fLock;
    QHash<QString, Entry> fEntries;
};

} // namespace platform

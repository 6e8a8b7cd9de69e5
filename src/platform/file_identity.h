#pragma once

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

} // namespace platform

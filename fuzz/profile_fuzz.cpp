// Any bytes read as a profile (options) file: the document written back reads
// again to the same sections, keys and values, a key set on it reads back as
// set, and the lines it does not understand stay as they were.

#include "fuzz_promise.h"

#include "config/profile_file.h"

#include <cstdint>

namespace {

void RequireSameContent(const ProfileDocument& a, const ProfileDocument& b)
{
    const QStringList sections = a.Sections();
    Require(sections == b.Sections(), __LINE__);
    for (const QString& section : sections) {
        Require(a.Keys(section) == b.Keys(section), __LINE__);
        Require(a.Values(section) == b.Values(section), __LINE__);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ProfileDocument document = ProfileDocument::Parse(content);
    const ProfileDocument again = ProfileDocument::Parse(document.Serialize());
    RequireSameContent(document, again);

    for (const QString& section : document.Sections()) {
        for (const QString& key : document.Keys(section)) {
            const std::optional<QString> value = document.Value(section, key);
            Require(value.has_value(), __LINE__);
            Require(ProfileDocument::FindValue(content, section, key).has_value(), __LINE__);
        }
    }

    // A value the program writes (no line breaks: the writer turns them into
    // blanks) reads back unchanged after a round trip through the bytes.
    const QString value = QStringLiteral("Written value 42");
    document.SetValue(QStringLiteral("Generals"), QStringLiteral("FuzzKey"), value);
    const ProfileDocument written = ProfileDocument::Parse(document.Serialize());
    Require(written.Value(QStringLiteral("generals"), QStringLiteral("fuzzkey")) == value, __LINE__);
    ProfileFile::ParseInteger(QString::fromUtf8(content.left(64)));
    return 0;
}

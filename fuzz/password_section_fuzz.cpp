// Any bytes read as an options file: the password section reads without
// harm, keeps at most eight characters of each text, unscrambles back to what
// it scrambled, and a record written back with its checksum reads again as
// the same sound record.

#include "fuzz_promise.h"

#include "config/profile_file.h"
#include "users/passwords.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ProfileDocument document = ProfileDocument::Parse(content);
    const tPasswordSection read = ReadPasswordSection(document);
    const tPasswordRecord& record = read.record;
    for (const QString& text : {record.Supervisor, record.Manager, record.Operator, record.CheckSum}) {
        Require(text.size() <= 8, __LINE__);
        Require(Scramble(Unscramble(text)) == text, __LINE__);
        Require(Unscramble(Scramble(text)) == text, __LINE__);
        Require(SameSecret(text, text), __LINE__);
        Require(!SameSecret(text, text + u'x'), __LINE__);
    }

    tPasswordRecord sealed = record;
    sealed.CheckSum = Checksum(sealed);
    const QString section = QStringLiteral("Password");
    document.SetValue(section, QStringLiteral("Supervisor"), sealed.Supervisor);
    document.SetValue(section, QStringLiteral("Manager"), sealed.Manager);
    document.SetValue(section, QStringLiteral("Operator"), sealed.Operator);
    document.SetValue(section, QStringLiteral("Abilitations"), QString::number(sealed.Abilitations));
    document.SetValue(section, QStringLiteral("CheckSum"), sealed.CheckSum);
    const tPasswordSection again = ReadPasswordSection(ProfileDocument::Parse(document.Serialize()));
    Require(again.written, __LINE__);
    Require(again.masterCodes == read.masterCodes, __LINE__);
    // Blanks, quotes and line breaks need not survive a profile file, nor do
    // characters an old file's encoding lacks; what the program stores does.
    const auto stored = [](const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'A' && c <= u'z'; });
    };
    if (stored(sealed.Supervisor) && stored(sealed.Manager) && stored(sealed.Operator))
        Require(again.record == sealed, __LINE__);
    return 0;
}

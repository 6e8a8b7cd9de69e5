// Any line of a file offered for recovery, read with any clocking layout, is
// skipped, read into an element number and the record after its first comma,
// or refused with one of its keys; every field reader then gives a value in
// its range or one of its keys, without reading outside the record.
//
// Input: 16 bytes of layout (position - 1 and length - 1 of terminal, badge,
// year, month, day, hour, minutes and cause), then the line.

#include "fuzz_promise.h"

#include "config/messages.h"
#include "delivery/recovery_line.h"
#include "platform/program_folder.h"

#include <cstdint>
#include <initializer_list>

namespace {

// Without a catalogue every text is its key between "** " and " **".
bool RaisedOneOf(const tMsgError& error, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (error.Text() == QStringLiteral("** %1 **").arg(QLatin1String(key)))
            return true;
    }
    return false;
}

const std::initializer_list<const char*> kFieldKeys = {"PosNotOk", "LenNotOk", "NumNotOk"};

template <typename Read, typename Check>
void Promise(Read read, Check check, std::initializer_list<const char*> more, int line)
{
    try {
        check(read());
    } catch (const tMsgError& error) {
        Require(RaisedOneOf(error, kFieldKeys) || RaisedOneOf(error, more), line);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool noCatalogue = [] {
        platform::SetProgramFolderForTest(QStringLiteral("/nonexistent/"));
        return true;
    }();
    (void)noCatalogue;
    if (size < 16)
        return 0;
    tRecordLayout layout;
    int* fields[][2] = {{&layout.termPos, &layout.termLen},       {&layout.badgePos, &layout.badgeLen},
                        {&layout.yearPos, &layout.yearLen},       {&layout.monthPos, &layout.monthLen},
                        {&layout.dayPos, &layout.dayLen},         {&layout.hourPos, &layout.hourLen},
                        {&layout.minutesPos, &layout.minutesLen}, {&layout.causPos, &layout.causLen}};
    for (int i = 0; i < 8; ++i) {
        *fields[i][0] = 1 + data[2 * i] % 32;
        *fields[i][1] = 1 + data[2 * i + 1] % 8;
    }
    const QByteArrayView line(reinterpret_cast<const char*>(data + 16), static_cast<qsizetype>(size - 16));

    std::optional<tRecoveryLine> parsed;
    try {
        parsed = ParseRecoveryLine(line, 7);
    } catch (const tMsgError& error) {
        Require(RaisedOneOf(error, {"NoSepar", "IdNotOk"}), __LINE__);
        return 0;
    }
    QByteArrayView text = line;
    if (text.endsWith('\n'))
        text.chop(1);
    if (text.endsWith('\r'))
        text.chop(1);
    if (!parsed) {
        Require(text.isEmpty() || text.startsWith(';'), __LINE__);
        return 0;
    }
    Require(parsed->record == text.sliced(text.indexOf(',') + 1), __LINE__);

    const tRecordReader reader(parsed->record, 7, layout);
    Promise([&] { return reader.Minutes(); }, [](int m) { Require(m >= 0 && m < 1440, __LINE__); }, {"TimeNotOk"},
            __LINE__);
    Promise([&] { return reader.Date(); },
            [](platform::tDateTime date) {
                const platform::DateFields d = platform::DecodeDate(date);
                Require(platform::EncodeDate(d.year, d.month, d.day) == date, __LINE__);
            },
            {"DateNotOk"}, __LINE__);
    Promise([&] { return reader.TextBadge(); },
            [&](const QString& badge) { Require(badge.size() == layout.badgeLen, __LINE__); }, {}, __LINE__);
    Promise([&] { return reader.NumericBadge(); }, [](int) {}, {"BadgeNotOk"}, __LINE__);
    Promise([&] { return PassesFilter(*parsed, 7, tRecoveryFilter{}, layout); }, [](bool) {},
            {"BadgeNotOk", "DateNotOk", "TimeNotOk"}, __LINE__);
    IsRecent(parsed->record, layout, platform::EncodeDate(2026, 6, 8));
    return 0;
}

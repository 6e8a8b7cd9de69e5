// Whatever a radio clock sends, the telegram checks end in one of their keys
// or in a reading that keeps its promises: a telegram of the format's length
// ending with its end byte, today's date and a time within the day.

#include "time/sync_telegram.h"

#include "fuzz_promise.h"

#include <cstdint>
#include <cstring>

namespace {

const char* const kKeys[] = {"SyncNoLength", "SyncNoStx",        "SyncNoEtx",         "SyncNoFormat",
                             "SyncNoSync",   "SyncNoMesz",       "SyncDiscontinuity", "SyncInvalidDate",
                             "SyncDateDifferent", "SyncInvalidTime"};

bool IsKey(const char* key)
{
    for (const char* known : kKeys) {
        if (std::strcmp(key, known) == 0)
            return true;
    }
    return false;
}

} // namespace

// First byte: bit 0 the format (Orolo3000 when set), bit 1 the clock's
// synchronisation ignored. The rest is the telegram, read on 15 June 2026.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const tSyncFormat format = data[0] & 1 ? tSyncFormat::Orolo3000 : tSyncFormat::Standard;
    const bool ignoreNoSync = (data[0] & 2) != 0;
    const QByteArray telegram(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const platform::tDateTime today = platform::EncodeDate(2026, 6, 15) + 0.5;
    const tSyncReading reading = ReadSyncTelegram(format, telegram, ignoreNoSync, today);
    if (reading.faultKey) {
        Require(IsKey(reading.faultKey), __LINE__);
        Require(!reading.leapSecond || std::strcmp(reading.faultKey, "SyncInvalidTime") == 0, __LINE__);
        return 0;
    }
    Require(telegram.size() == SyncTelegramLength(format), __LINE__);
    Require(telegram.endsWith(SyncEndCharacter(format)), __LINE__);
    Require(reading.date == platform::EncodeDate(2026, 6, 15), __LINE__);
    Require(reading.time >= 0 && reading.time < 1, __LINE__);
    Require(!reading.leapSecond, __LINE__);
    return 0;
}

// Any bytes as the circular log found at start-up: opening it either takes
// its ring as it stands or keeps the file aside and starts a new ring, and
// reading and writing slots afterwards stay inside the ring, whatever the
// file held.

#include "fuzz_promise.h"

#include "log/circular_log.h"
#include "platform/program_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

QDir& Folder()
{
    static QTemporaryDir folder;
    static QDir dir = [] {
        platform::SetProgramFolderForTest(folder.path());
        return QDir(folder.path());
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDir& folder = Folder();
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
    {
        QFile file(folder.filePath(QStringLiteral("Quorvin.Log")));
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    Require(OpenCircularLog(), __LINE__);
    const auto inRing = [](int slot) { return slot >= 1 && slot <= circular::kCapacity; };
    Require(inRing(CircularFirst()) && inRing(CircularNext()), __LINE__);
    const auto readBack = [] {
        const QStringList texts = ReadCircular(CircularFirst(), 40);
        Require(texts.size() <= 40, __LINE__);
        for (const QString& text : texts)
            Require(text.size() <= circular::kTextSize, __LINE__);
    };
    readBack();
    CircularWrite(7, QStringLiteral("fuzz"));
    Require(inRing(CircularFirst()) && inRing(CircularNext()), __LINE__);
    readBack();
    return 0;
}

// Any bytes as the message catalogue: lookups give a text or the key's
// default, and filling a looked-up text's placeholders with any arguments
// never crashes, whatever the text says.

#include "config/labeler.h"
#include "config/messages.h"
#include "platform/program_folder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QVariantList>

#include <cstdint>

namespace {

QString CataloguePath()
{
    static QTemporaryDir folder;
    static const bool installed = [] {
        platform::SetProgramFolderForTest(folder.path());
        return InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
    }();
    (void)installed;
    return folder.filePath(QStringLiteral("Quorvin.Msg"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile file(CataloguePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(content);
    }
    // Keys taken from the input itself, so that the fuzzer reaches the hits.
    QStringList keys = {QStringLiteral("TransSaved"), QStringLiteral("X")};
    for (const QByteArray& line : content.split('\n').mid(0, 16)) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys << QString::fromUtf8(line.left(equals)).trimmed();
    }
    const QVariantList arguments = {42, QStringLiteral("text"), -7, 3.5, QString()};
    for (const QString& key : keys) {
        const QString text = Msg(key);
        FormatText(text, arguments);
        FormatText(text, {});
        MsgByNumber(static_cast<int>(size % 1000));
    }
    return 0;
}

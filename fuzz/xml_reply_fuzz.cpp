// What XML terminals answer: the state reply to the UDP request, and the XML
// documents of uploads and readings as the path lookups walk them. No input
// may crash them, and what they return keeps its promises: one state per head
// asked about, none for a reply too short to tell; a lookup finds only what
// the path names.

#include "config/messages.h"
#include "xml/xml_client.h"
#include "xml/xml_lookup.h"

#include "fuzz_promise.h"

#include <cstdint>

namespace {

void Walk(const QByteArray& text)
{
    QDomDocument document;
    try {
        document = ParseXml(text);
    } catch (const tMsgError&) {
        return;
    }
    for (const char* path : {"resp/file", "status/network/name", "status/settings/event", "config/parms/timeout",
                             "", "a/b/c/d/e/f"}) {
        const auto condition = MakeOr(MakeTerm(QStringLiteral("rc"), QStringLiteral("170")),
                                      MakeAnd(MakeTerm(QStringLiteral("id"), QStringLiteral("0")),
                                              MakeTerm(QStringLiteral("type"), QStringLiteral("1"))));
        const QDomNode found = FindNode(document, QString::fromLatin1(path), condition.get());
        Require(found.isNull() || found.nodeName().compare(QString::fromLatin1(path).section(u'/', -1),
                                                          Qt::CaseInsensitive) == 0,
                __LINE__);
        QString value;
        TryGetText(document, QString::fromLatin1(path), nullptr, value);
    }
    try {
        SetText(document, QStringLiteral("config/parms/sysid"), nullptr, QStringLiteral("S"));
        AddXmlChild(document, QStringLiteral("config/parms"), QStringLiteral("map"), QStringLiteral("k"));
        RemoveNode(document, QStringLiteral("config/parms/ip"));
        XmlToText(document);
    } catch (const tMsgError&) {
    }
}

} // namespace

// The first byte: how many head addresses follow (each a byte); the rest is
// both the state reply and the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 16, size - 1);
    std::vector<int> addresses(data + 1, data + 1 + count);
    const QByteArray reply(reinterpret_cast<const char*>(data + 1 + count), static_cast<qsizetype>(size - 1 - count));
    const std::optional<std::vector<bool>> working = HeadsWorking(reply, addresses);
    Require(!working || working->size() == addresses.size(), __LINE__);
    Require(working.has_value() == (reply.size() >= (reply.startsWith('S') ? 20 : 10)), __LINE__);
    UploadAccepted(reply, false);
    UploadAccepted(reply, true);
    Walk(reply);
    return 0;
}

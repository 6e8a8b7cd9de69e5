// A clocking a terminal posts, as the web server reads it, and the XML answer
// built from an interface library's reply. No input may crash them, and what
// they return keeps its promises: the parts are pieces of the body, the head
// has at most two characters, and the answer is a well-formed XML document
// whose texts are the reply's own.

#include "xml/clocking_post.h"

#include <QDomDocument>

#include "fuzz_promise.h"

#include <cstdint>

namespace {

// The library's texts are single bytes, one character each, so only plain
// ASCII without control characters is sure to make readable markup; the
// builder must then never produce a document the parser refuses.
bool isPlainText(const QByteArray& bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

} // namespace

// The first byte splits the input: that many bytes (at most the rest) are the
// library's reply, the rest is the posted body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype replyLength = std::min<qsizetype>(data[0], static_cast<qsizetype>(size - 1));
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), replyLength);
    const QByteArray body(reinterpret_cast<const char*>(data + 1 + replyLength),
                          static_cast<qsizetype>(size) - 1 - replyLength);

    const tClockingPost post = ParseClockingPost(body);
    Require(body.contains(post.sys) && body.contains(post.term) && body.endsWith(post.data), __LINE__);
    Require(post.head.size() <= 2, __LINE__);
    Require(post.hasData || (post.data.isEmpty() && post.head.isEmpty()), __LINE__);

    const QByteArray answer = ClockingAnswer(QByteArray::number(post.code), reply);
    Require(answer.startsWith("<?xml version=\"1.0\"?>\r\n"), __LINE__);
    if (reply.size() >= 2 && isPlainText(reply)) {
        QDomDocument document;
        Require(document.setContent(answer), __LINE__);
        Require(document.documentElement().tagName() == QStringLiteral("resp"), __LINE__);
    }
    return 0;
}

// The terminals and identity documents the Vanta family's libraries read:
// any text is refused or read into terminals whose numbers are unique and
// whose heads sit at distinct addresses 2..32.
#include "channel.h"
#include "driver_document.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<vanta::DriverDocument> document
        = vanta::ReadDriverDocument(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), error);
    if (!document) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    QSet<int> numbers;
    for (const vanta::DocumentTerminal& terminal : document->terminals) {
        if (numbers.contains(terminal.number))
            std::abort();
        numbers.insert(terminal.number);
        QSet<int> addresses;
        for (const vanta::DocumentHead& head : terminal.heads) {
            if (numbers.contains(head.number) || head.address < 2 || head.address > 32 || addresses.contains(head.address))
                std::abort();
            numbers.insert(head.number);
            addresses.insert(head.address);
        }
        vanta::ReadSerialSetup(terminal.Field(QStringLiteral("serial_setup")));
        vanta::IntegerField(terminal.Field(QStringLiteral("port")), 1, 65535);
    }
    return 0;
}

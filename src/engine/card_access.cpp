/*
 * Opens the port and clock of a network card, or returns a refusal text saying why it could not. A
 * factory installed by a test takes over entirely. Otherwise section Lk8800 of the options file
 * picks either the simulated-card library or a port device. The simulated card wraps the library's
 * bound entries in tLibraryCard, which owns the loaded library.
 */
#include "engine/card_access.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "platform/library.h"
#include "platform/program_folder.h"
#include "quorvin/card_port.h"

#include <QFile>

#include <array>
#include <utility>

namespace {

const QString kSection = QStringLiteral("Lk8800");
const QString kSimulated = QStringLiteral("simulated");
const QString kSimulatorLibrary = QStringLiteral("Lk8800Sim.so");
const QString kDevPort = QStringLiteral("/dev/port");

tCardAccessFactory& Factory()
{
    // This starts empty, which means the options decide.
    static tCardAccessFactory factory;
    return factory;
}

struct tSimulatorEntries {
    QuorvinCardOpenFn open = nullptr;
    QuorvinCardCloseFn close = nullptr;
    QuorvinCardReadFn read = nullptr;
    QuorvinCardWriteFn write = nullptr;
    QuorvinCardSimConfigureFn configure = nullptr;
};

// The simulated card behind the entries of its library, which stays loaded
// as long as the card is open.
class tLibraryCard final : public platform::tCardPort {
public:
    // The card was opened through entries that belong to this library.
    tLibraryCard(std::unique_ptr<platform::tLibrary> library, const tSimulatorEntries& entries, QuorvinCardPort* card)
        : fLibrary(std::move(library)), fEntries(entries), fCard(card)
    {
    }
    // close runs in the destructor body, before fLibrary is released, so the library is still
    // loaded when its entry is called.
    ~tLibraryCard() override { fEntries.close(fCard); }

    int32_t Read(uint16_t port) override { return fEntries.read(fCard, port); }
    int32_t Write(uint16_t port, uint8_t value) override { return fEntries.write(fCard, port, value); }

private:
    std::unique_ptr<platform::tLibrary> fLibrary;
    tSimulatorEntries fEntries;
    QuorvinCardPort* fCard;
};

QString Refusal(int cardNo, const QString& reason)
{
    return MsgFormat("LkOpenErr", {cardNo, reason});
}

// "@" and a file name stand for the text of that file, in the program folder
// unless the name says otherwise.
QByteArray SetupText(const QString& setup)
{
    if (!setup.startsWith(u'@'))
        return setup.toUtf8();
    const QString name = setup.mid(1);
    // The '@' is kept. A name starting with '/' is used as it is; any other is joined to the
    // program folder, so "@a.txt" becomes "@" plus the path of a.txt there, in file-name encoding.
    return '@' + QFile::encodeName(name.startsWith(u'/') ? name : platform::InProgramFolder(name));
}

tCardAccess OpenSimulatedCard(int cardNo, const QByteArray& setup)
{
    platform::tLibrary::Result loaded = platform::tLibrary::Load(kSimulatorLibrary);
    if (!loaded.library) {
        // An Unusable load carries the library's own error text; any other failure reports the
        // expected path and the system error.
        const QString reason = loaded.status == platform::LibraryLoad::Unusable
                                   ? loaded.errorText
                                   : platform::InProgramFolder(kSimulatorLibrary) + QStringLiteral(": ")
                                         + SystemErrorText(loaded.errorCode);
        return {nullptr, nullptr, Refusal(cardNo, reason)};
    }
    tSimulatorEntries entries;
    // BindEntries returns the names it could not find, and an empty text means all were bound.
    const QString missing = platform::BindEntries(*loaded.library, {
                                                                       platform::Entry("QuorvinCardOpen", entries.open),
                                                                       platform::Entry("QuorvinCardClose", entries.close),
                                                                       platform::Entry("QuorvinCardRead", entries.read),
                                                                       platform::Entry("QuorvinCardWrite", entries.write),
                                                                       platform::Entry("QuorvinCardSimConfigure",
                                                                                       entries.configure),
                                                                   });
    if (!missing.isEmpty())
        return {nullptr, nullptr, Refusal(cardNo, MsgFormat("FuncNotExists", {missing, loaded.library->Path()}))};
    // The buffer is zeroed, so the text is empty if the library writes nothing.
    std::array<char, QUORVIN_CARD_ERROR_SIZE> error{};
    QuorvinCardPort* card = entries.open(setup.constData(), error.data(), uint32_t(error.size()));
    const QByteArray place = "card=" + QByteArray::number(cardNo);
    // The simulated card is placed with text such as "card=2". A failing configure closes the card
    // that was already opened and leaves its error text in the buffer.
    if (card && entries.configure(card, place.constData(), error.data(), uint32_t(error.size())) != 0) {
        entries.close(card);
        card = nullptr;
    }
    if (!card)
        return {nullptr, nullptr, Refusal(cardNo, QString::fromLocal8Bit(error.data()))};
    // The library's ownership moves into the card, which keeps it loaded until the card is
    // destroyed.
    return {std::make_unique<tLibraryCard>(std::move(loaded.library), entries, card), SteadyCardClock(), {}};
}

tCardAccess OpenDeviceCard(int cardNo, const QString& path)
{
    platform::tDevPortOpening opened = platform::OpenDevPort(path);
    if (!opened.port)
        return {nullptr, nullptr, Refusal(cardNo, path + QStringLiteral(": ") + SystemErrorText(opened.error))};
    return {std::move(opened.port), SteadyCardClock(), {}};
}

} // namespace

tCardAccess OpenCardAccess(int cardNo)
{
    // A factory that is set is used alone, and the options file is not read.
    if (Factory())
        return Factory()(cardNo);
    const ProfileDocument options = ProfileFile(OptionsFileName()).Load();
    const QString port = options.Value(kSection, QStringLiteral("Port")).value_or(QString());
    // The match ignores case, so "Simulated" also selects the library.
    if (port.compare(kSimulated, Qt::CaseInsensitive) == 0)
        return OpenSimulatedCard(cardNo, SetupText(options.Value(kSection, QStringLiteral("Setup")).value_or(QString())));
    return OpenDeviceCard(cardNo, port.isEmpty() ? kDevPort : port);
}

tCardAccessFactory SetCardAccessFactory(tCardAccessFactory factory)
{
    // The factory that was replaced is returned so a test can put it back.
    return std::exchange(Factory(), std::move(factory));
}

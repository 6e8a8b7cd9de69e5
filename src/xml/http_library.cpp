/*
 * Loads the HTTP transport library at start-up and binds all its entries into a tHttpEntries kept
 * in a function-local static. HttpLibrary() exposes them and is null until a load has fully
 * succeeded. CryptBody and LibraryBuffer call through those entries.
 */
#include "xml/http_library.h"

#include "config/messages.h"
#include "platform/library.h"
#include "platform/operator_service.h"

#include <cstring>
#include <memory>

namespace {

struct LoadedHttpLibrary {
    std::unique_ptr<platform::tLibrary> library;
    tHttpEntries entries;
};

std::unique_ptr<LoadedHttpLibrary>& loaded()
{
    static std::unique_ptr<LoadedHttpLibrary> instance;
    return instance;
}

} // namespace

bool LoadHttpLibrary()
{
    // Any earlier load is dropped first, so a failed reload leaves no library loaded.
    FreeHttpLibrary();
    platform::tLibrary::Result result = platform::tLibrary::Load(kHttpLibraryName);
    if (result.status != platform::LibraryLoad::Loaded) {
        // A missing file is explained with the system's error text; other failures use the
        // loader's own text.
        const QString why = result.status == platform::LibraryLoad::Missing ? SystemErrorText(result.errorCode)
                                                                            : result.errorText;
        Operator().ShowMessage(MsgFormat("HttpLibNotLoaded", {kHttpLibraryName, why}));
        return false;
    }
    auto lib = std::make_unique<LoadedHttpLibrary>();
    tHttpEntries& e = lib->entries;
    using platform::Entry;
    const QString missing = platform::BindEntries(
        *result.library,
        {Entry("QuorHTTP_StartEx", e.StartEx), Entry("QuorHTTP_SetHandler", e.SetHandler),
         Entry("QuorHTTP_Stop", e.Stop), Entry("QuorHTTP_CreateSender", e.CreateSender),
         Entry("QuorHTTP_CloseSender", e.CloseSender), Entry("QuorHTTP_InitRequest", e.InitRequest),
         Entry("QuorHTTP_SendBuffer", e.SendBuffer), Entry("QuorHTTP_Wait", e.Wait),
         Entry("QuorHTTP_GetMem", e.GetMem), Entry("QuorHTTP_FreeMem", e.FreeMem),
         Entry("QuorHTTP_CreateKey", e.CreateKey), Entry("QuorHTTP_CryptBuffer", e.CryptBuffer),
         Entry("QuorHTTP_FreeKey", e.FreeKey)});
    if (!missing.isEmpty()) {
        Operator().ShowMessage(MsgFormat("FuncNotExists", {missing, kHttpLibraryName}));
        return false;
    }
    // The library and the table are stored only after every entry is bound. On failure,
    // result.library goes out of scope with this function and HttpLibrary() stays null.
    lib->library = std::move(result.library);
    loaded() = std::move(lib);
    return true;
}

void FreeHttpLibrary()
{
    loaded().reset();
}

const tHttpEntries* HttpLibrary()
{
    return loaded() ? &loaded()->entries : nullptr;
}

bool CryptBody(QByteArray& bytes, const QString& keyText, bool decipher)
{
    const tHttpEntries* http = HttpLibrary();
    if (!http || bytes.isEmpty())
        return false;
    const QByteArray keyBytes = keyText.toLatin1();
    // The key is made from the key text's Latin-1 bytes.
    QuorHTTPKey* key = http->CreateKey(reinterpret_cast<const uint8_t*>(keyBytes.constData()),
                                       static_cast<int32_t>(keyBytes.size()));
    if (!key)
        return false;
    // The key is freed after the call whether or not the call succeeded.
    const bool done = http->CryptBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), decipher ? 1 : 0, 0, key) != 0;
    http->FreeKey(key);
    return done;
}

char* LibraryBuffer(const QByteArray& bytes)
{
    const tHttpEntries* http = HttpLibrary();
    if (!http)
        return nullptr;
    auto* buffer = static_cast<char*>(http->GetMem(static_cast<int32_t>(bytes.size())));
    // Empty bytes still get whatever GetMem returns for size 0, with nothing copied.
    if (buffer && !bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return buffer;
}

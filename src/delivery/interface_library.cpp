/*
 * Loads the interface library and hands its entries the save, reload, discard, log, setup and
 * config calls, binding each entry by the name its option currently gives. Every call holds
 * `usage` shared and goes through resolve. resolve reports an empty name as NotConfigured, a name
 * the library lacks as Missing, and otherwise the cached or newly bound address. Load and unload
 * take `usage` exclusively, so unloading waits for calls in progress. Every path that takes both
 * locks takes the save lock before `usage`, and `usage` before `cacheLock`.
 */
#include "delivery/interface_library.h"

#include "config/messages.h"
#include "config/options.h"
#include "delivery/backup_rotation.h"
#include "delivery/library_files.h"
#include "delivery/main_thread_post.h"
#include "delivery/save_lock.h"
#include "log/event_log.h"
#include "platform/library.h"
#include "platform/operator_service.h"
#define QUORVIN_NO_PROTOTYPES
#include "quorvin/interface_library.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

// Listed in the order the entries are checked at load.
enum class Action { Start, Stop, Log, Save, Reload, Setup, Discard, Config };
// Indexed by the numeric value of Action, so its order must match the enum.
constexpr std::array<QString tOptions::*, 8> kActionOptions = {
    &tOptions::StartAction, &tOptions::StopAction, &tOptions::LogAction, &tOptions::SaveAction,
    &tOptions::ReloadAction, &tOptions::SetupAction, &tOptions::DiscardAction, &tOptions::ConfigAction};

// Passed to the start and stop entries as the caller's name.
constexpr const char* kCaller = "Quorvin";

// One cached binding: the option name it was bound under and the address found, null when the
// lookup failed.
struct BoundEntry {
    QString name;
    void* address = nullptr;
};

struct LoadedInterface {
    std::unique_ptr<platform::tLibrary> library;
    // One slot per action, at the same index as kActionOptions.
    std::array<BoundEntry, kActionOptions.size()> entries;
    // Set only once the start entry returned 0 or none is configured; it decides whether
    // FreeInterfaceLibrary calls the stop entry.
    bool started = false;
};

// Calls into the library hold usage shared, so unloading waits for calls in
// progress on other threads; the entry cache has its own small lock because
// an entry is bound again when the operator renames its action.
std::shared_mutex usage;
std::mutex cacheLock;
// Null when no library is loaded; replaced or reset only while `usage` is held exclusively.
std::unique_ptr<LoadedInterface> loaded;

QString actionName(Action action)
{
    // The option is read on every call, so a renamed action takes effect at the next resolve.
    return Options().*kActionOptions[static_cast<std::size_t>(action)];
}

struct Resolved {
    enum class Kind { NotConfigured, Missing, Bound } kind;
    QString name;
    void* address = nullptr;
};

// The caller holds usage.
Resolved resolve(Action action)
{
    const QString name = actionName(action);
    // An empty name is NotConfigured even when no library is loaded.
    if (name.isEmpty())
        return {Resolved::Kind::NotConfigured, name};
    std::lock_guard cache(cacheLock);
    if (!loaded)
        return {Resolved::Kind::Missing, name};
    BoundEntry& entry = loaded->entries[static_cast<std::size_t>(action)];
    // Binds again when the option name differs from the cached one, or when the last lookup found
    // nothing; a missing entry is therefore looked up afresh on every call.
    if (entry.name != name || entry.address == nullptr) {
        const QByteArray symbol = name.toLatin1();
        void* address = nullptr;
        platform::BindEntries(*loaded->library, {platform::EntryBinding{symbol.constData(), &address}});
        entry = {name, address};
    }
    if (entry.address == nullptr)
        return {Resolved::Kind::Missing, name};
    return {Resolved::Kind::Bound, name, entry.address};
}

template <typename Fn>
Fn as(const Resolved& r)
{
    // The caller must choose the function type that matches the action the entry was resolved for.
    return reinterpret_cast<Fn>(r.address);
}

// Savers run on worker threads too; the message box belongs to the main thread.
void tellNotFunc(const QString& name)
{
    const QString text = MsgFormat("NotFunc", {name});
    // The text is captured by value because the posted call may run after this function has
    // returned.
    PostToMainThread([text] { Operator().ShowMessage(text); });
}

QByteArray answerText(const char* buffer, std::size_t size)
{
    // Stops at the first NUL and never reads past size - 1 bytes, so an unterminated buffer of 64
    // bytes gives 63.
    return QByteArray(buffer, static_cast<qsizetype>(strnlen(buffer, size - 1)));
}

int32_t callSaveOrReload(Action action, int32_t& elementNo, const QByteArray& record, QByteArray& answer,
                         uint8_t flag)
{
    answer.clear();
    std::shared_lock use(usage);
    const Resolved entry = resolve(action);
    // With no entry configured the record counts as saved, and the answer stays empty.
    if (entry.kind == Resolved::Kind::NotConfigured)
        return save_result::kSaved;
    if (entry.kind == Resolved::Kind::Missing) {
        tellNotFunc(entry.name);
        return save_result::kFatal;
    }
    if (action == Action::Save) {
        // Zeroed so that the answer ends at a NUL even if the library writes nothing.
        char buffer[QUORVIN_SAVE_ANSWER_SIZE] = {};
        const int32_t r = as<QuorvinSaveFn>(entry)(&elementNo, record.constData(), buffer);
        // On any other result the answer stays cleared.
        if (r == save_result::kSaved)
            answer = answerText(buffer, sizeof buffer);
        return r;
    }
    char buffer[QUORVIN_RELOAD_ANSWER_SIZE] = {};
    // Only the reload entry receives the flag.
    const int32_t r = as<QuorvinReloadFn>(entry)(&elementNo, record.constData(), buffer, flag);
    if (r == save_result::kSaved)
        answer = answerText(buffer, sizeof buffer);
    return r;
}

// The contract passes a record as a NUL-terminated string, which a NUL would
// cut short, and a library keeps its backup and discard files one record a
// line, which a line break would split: a recovery would then offer a record
// that no longer matches the one filed. Every library gets the whole record
// with those bytes as blanks. Called before the save lock is taken, because
// the event reaches the library's log entry.
QByteArray wholeRecord(int32_t elementNo, const QByteArray& record)
{
    // For example "AB\r\n" becomes "AB  ", with 2 bytes reported as blanked.
    QByteArray whole = record;
    int blanked = 0;
    for (char& c : whole) {
        if (c == '\0' || c == '\r' || c == '\n') {
            c = ' ';
            ++blanked;
        }
    }
    if (blanked > 0)
        LogEvent(LogLevel::Detail, elementNo, MsgFormat("RecBlanked", {blanked}));
    return whole;
}

void unload()
{
    // This takes `usage` exclusively and waits for every shared holder, so a caller must release
    // its own shared lock first.
    std::unique_lock use(usage);
    std::lock_guard cache(cacheLock);
    loaded.reset();
}

} // namespace

bool LoadInterfaceLibrary()
{
    // Any library already loaded is stopped and unloaded first.
    FreeInterfaceLibrary();
    const QString libraryName = Options().DllName;
    platform::tLibrary::Result result = platform::tLibrary::Load(libraryName);
    if (result.status != platform::LibraryLoad::Loaded) {
        Operator().ShowMessage(MsgFormat("NotDll", {libraryName}));
        return false;
    }
    {
        std::unique_lock use(usage);
        std::lock_guard cache(cacheLock);
        loaded = std::make_unique<LoadedInterface>();
        loaded->library = std::move(result.library);
    }

    // Checks every configured name in enum order; unconfigured ones pass, and the first missing
    // one ends the load with its name. Each check takes its own shared lock.
    for (std::size_t i = 0; i < kActionOptions.size(); ++i) {
        std::shared_lock use(usage);
        const Resolved entry = resolve(static_cast<Action>(i));
        if (entry.kind == Resolved::Kind::Missing) {
            // The shared lock must be released here, or unload's exclusive lock would wait on this
            // thread forever.
            use.unlock();
            unload();
            Operator().ShowMessage(MsgFormat("FuncNotExists", {entry.name, libraryName}));
            return false;
        }
    }

    std::shared_lock use(usage);
    const Resolved start = resolve(Action::Start);
    if (start.kind == Resolved::Kind::Missing) {
        use.unlock();
        unload();
        Operator().ShowMessage(MsgFormat("NotFunc", {start.name}));
        return false;
    }
    // A start entry that is not configured counts as a successful start; a non-zero result from
    // the entry fails the load.
    if (start.kind == Resolved::Kind::Bound && as<QuorvinStartFn>(start)(kCaller) != 0) {
        use.unlock();
        unload();
        ShowMsg("NotInit");
        return false;
    }
    // Set under cacheLock while `usage` is held shared, like other changes to `loaded`'s contents.
    std::lock_guard cache(cacheLock);
    loaded->started = true;
    return true;
}

void FreeInterfaceLibrary()
{
    {
        // The stop entry runs under the shared lock, which is released before unload takes it
        // exclusively.
        std::shared_lock use(usage);
        if (!loaded)
            return;
        if (loaded->started) {
            const Resolved stop = resolve(Action::Stop);
            if (stop.kind == Resolved::Kind::Bound)
                as<QuorvinStopFn>(stop)(kCaller);
        }
    }
    unload();
}

bool InterfaceLibraryLoaded()
{
    std::shared_lock use(usage);
    return loaded != nullptr;
}

int32_t CallLog(int32_t elementNo, const QString& text)
{
    std::shared_lock use(usage);
    const Resolved entry = resolve(Action::Log);
    // Both a missing and an unconfigured log entry are silent and return 0.
    if (entry.kind != Resolved::Kind::Bound)
        return 0;
    const QByteArray bytes = text.toUtf8();
    return as<QuorvinLogFn>(entry)(&elementNo, bytes.constData());
}

int32_t SaveClocking(int32_t& elementNo, const QByteArray& record, QByteArray& answer)
{
    const QByteArray whole = wholeRecord(elementNo, record);
    // The save lock is taken before `usage` inside callSaveOrReload, the same order every other
    // saver uses.
    tSaveLockGuard lock(SaveLock());
    return callSaveOrReload(Action::Save, elementNo, whole, answer, 0);
}

int32_t ReloadClocking(int32_t& elementNo, const QByteArray& record, QByteArray& answer, uint8_t flag)
{
    const QByteArray whole = wholeRecord(elementNo, record);
    tSaveLockGuard lock(SaveLock());
    // With no reload entry configured the save entry is used, and the flag is then not passed on.
    const Action action = actionName(Action::Reload).isEmpty() ? Action::Save : Action::Reload;
    return callSaveOrReload(action, elementNo, whole, answer, flag);
}

void DiscardClocking(int32_t& elementNo, const QByteArray& payload, const QString& reason)
{
    const QByteArray whole = wholeRecord(elementNo, payload);
    tSaveLockGuard lock(SaveLock());
    std::shared_lock use(usage);
    const Resolved entry = resolve(Action::Discard);
    // With no discard entry configured the payload is dropped without a message.
    if (entry.kind == Resolved::Kind::NotConfigured)
        return;
    if (entry.kind == Resolved::Kind::Missing) {
        tellNotFunc(entry.name);
        return;
    }
    const QByteArray why = reason.toUtf8();
    as<QuorvinDiscardFn>(entry)(&elementNo, whole.constData(), why.constData());
}

void CallSetup()
{
    std::shared_lock use(usage);
    const Resolved entry = resolve(Action::Setup);
    if (entry.kind == Resolved::Kind::Missing)
        tellNotFunc(entry.name);
    else if (entry.kind == Resolved::Kind::Bound)
        as<QuorvinSetupFn>(entry)();
}

void CallConfig()
{
    {
        std::shared_lock use(usage);
        const Resolved entry = resolve(Action::Config);
        if (entry.kind == Resolved::Kind::Missing)
            tellNotFunc(entry.name);
        else if (entry.kind == Resolved::Kind::Bound)
            as<QuorvinConfigFn>(entry)();
    }
    // Runs after the shared lock has been released.
    UpdateRecoverButton();
}

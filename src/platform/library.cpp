/*
 * Loads shared libraries with dlopen and looks up symbols with dlsym. Load resolves a relative
 * name in the program folder, and tLibrary owns the handle and closes it on destruction.
 * BindEntries fills a function-pointer table all or nothing.
 */
#include "platform/library.h"

#include "platform/program_folder.h"

#include <QFileInfo>

#include <cerrno>
#include <dlfcn.h>

namespace platform {

tLibrary::tLibrary(void* handle, QString path)
    : fHandle(handle), fPath(std::move(path)) {}

tLibrary::~tLibrary()
{
    if (fHandle)
        dlclose(fHandle);
}

tLibrary::Result tLibrary::Load(const QString& name)
{
    QString path = name.startsWith(u'/') ? name : InProgramFolder(name);
    // For example, a missing Plugin.DLL becomes Plugin.so. chop(4) drops the extension whatever
    // its case.
    if (!QFileInfo::exists(path) && path.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive)) {
        path.chop(4);
        path += QStringLiteral(".so");
    }
    Result result;
    if (!QFileInfo(path).isFile()) {
        result.status = LibraryLoad::Missing;
        result.errorCode = ENOENT;
        return result;
    }
    // Clears any earlier loader error, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than at a
    // later call.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        // dlopen sets no errno: whatever errno holds belongs to some file the
        // loader tried on the way. The loader's own words say what is wrong.
        result.status = LibraryLoad::Unusable;
        result.errorCode = ENOEXEC;
        result.errorText = QString::fromLocal8Bit(why ? why : "");
        return result;
    }
    result.library.reset(new tLibrary(handle, path));
    result.status = LibraryLoad::Loaded;
    return result;
}

void* tLibrary::Symbol(const char* name) const
{
    return dlsym(fHandle, name);
}

QString BindEntries(const tLibrary& library, std::initializer_list<EntryBinding> entries)
{
    for (const EntryBinding& e : entries) {
        *e.slot = library.Symbol(e.name);
        if (*e.slot == nullptr) {
            // Every slot is cleared, including those already bound, so no half-filled table is
            // left.
            for (const EntryBinding& reset : entries)
                *reset.slot = nullptr;
            return QString::fromLatin1(e.name);
        }
    }
    return {};
}

} // namespace platform

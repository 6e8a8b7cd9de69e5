#pragma once

#include <QString>

#include <initializer_list>
#include <memory>

namespace platform {

// How loading a library by name ended.
enum class LibraryLoad { Loaded, Missing, Unusable };

// An outside library loaded by name relative to the program folder. A name
// ending in ".dll" that is not there is looked for with ".so" instead, so the
// names the options file has always held keep working.
class tLibrary {
public:
    ~tLibrary();
    tLibrary(const tLibrary&) = delete;
    tLibrary& operator=(const tLibrary&) = delete;

    struct Result {
        std::unique_ptr<tLibrary> library;
        LibraryLoad status = LibraryLoad::Missing;
        int errorCode = 0;   // ENOENT when Missing, ENOEXEC when Unusable
        QString errorText;   // the loader's own words when Unusable
    };
    static Result Load(const QString& name);

    // The file that was actually loaded.
    const QString& Path() const { return fPath; }
    void* Symbol(const char* name) const;

private:
    tLibrary(void* handle, QString path);
    void* fHandle;
    QString fPath;
};

// One entry of a table of entry points: its exported name and the slot that
// receives its address.
struct EntryBinding {
    const char* name;
    void** slot;
};

// Fills every slot, all or nothing: on the first missing entry every slot is
// reset to null and its name is returned; an empty string means all were bound.
QString BindEntries(const tLibrary& library, std::initializer_list<EntryBinding> entries);

// Typed slot for BindEntries: Entry("Save", table.Save).
template <typename Fn>
EntryBinding Entry(const char* name, Fn*& slot)
{
    return {name, reinterpret_cast<void**>(&slot)};
}

} // namespace platform

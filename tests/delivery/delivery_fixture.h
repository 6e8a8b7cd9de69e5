#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "delivery/save_lock.h"
#include "model/net.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Whether another thread finds the save lock taken at this moment.
inline bool SaveLockHeldElsewhere()
{
    bool held = false;
    std::thread probe([&held] {
        held = !SaveLock().try_lock();
        if (!held)
            SaveLock().unlock();
    });
    probe.join();
    return held;
}

// A program folder with default options, a catalogue whose texts show their
// key and arguments, a root with terminals 5 and 7, and a scripted operator.
class DeliveryTest : public ::testing::Test {
protected:
    DeliveryTest()
    {
        folder.write("Quorvin.Msg",
                     "[Messages]\r\n"
                     "NotDll=NotDll %s\r\n"
                     "FuncNotExists=FuncNotExists %s %s\r\n"
                     "NotFunc=NotFunc %s\r\n"
                     "NotInit=NotInit\r\n"
                     "RecBlanked=RecBlanked %d\r\n"
                     "DllKept=DllKept %d\r\n"
                     "DllFilesAgain=DllFilesAgain\r\n");
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        for (int32_t id : {5, 7})
            root->AddChild(std::make_unique<tElement>(root.get(), id, QStringLiteral("T"), QStringLiteral("TERM")));
        SetNetRoot(std::move(root));
    }

    ~DeliveryTest() override
    {
        FreeInterfaceLibrary();
        FreeNetRoot();
        DoneMessages();
    }

    // Copies a test library built under tests/delivery/<variant>/ into the
    // program folder and names it in the options.
    void install(const char* variant, const char* name)
    {
        const QString file = QString::fromLatin1(name) + QStringLiteral(".so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_TEST_BIN_DIR "/delivery/%1/").arg(QLatin1String(variant)) + file,
                                folder.file(file)));
        Options().DllName = QString::fromLatin1(name) + QStringLiteral(".dll");
    }

    void loadScripted()
    {
        install("scripted", "Scripted");
        ASSERT_TRUE(LoadInterfaceLibrary());
    }

    // A test entry of the loaded library.
    template <typename Fn>
    Fn testEntry(const char* name) const
    {
        void* handle = dlopen(QFile::encodeName(folder.file(QStringLiteral("Scripted.so"))).constData(),
                              RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return nullptr;
        void* entry = dlsym(handle, name);
        dlclose(handle);
        return reinterpret_cast<Fn>(entry);
    }

    // The calls the scripted library has recorded, "Start Quorvin;Save 5 ...;".
    QString calls() const
    {
        auto fn = testEntry<const char* (*)()>("TestCalls");
        return fn ? QString::fromUtf8(fn()) : QStringLiteral("<not loaded>");
    }

    void script(std::initializer_list<int32_t> results) const
    {
        const std::vector<int32_t> r(results);
        testEntry<void (*)(const int32_t*, int)>("TestScript")(r.data(), static_cast<int>(r.size()));
    }

    tElement* element(int32_t id) const { return NetRoot()->FindById(id); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
};

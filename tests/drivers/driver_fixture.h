#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "drivers/driver_manager.h"
#include "drivers/driver_workers.h"
#include "drivers/vanta_libraries.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "log/event_log.h"
#include "model/net.h"
#include "platform/acquisition_context.h"
#include "platform/clock.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QProcess>

#include <dlfcn.h>
#include <map>
#include <gmock/gmock.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// A program folder with the delivered catalogue, every event of the log
// recorded as "number text", the scripted interface library filing the
// clockings, and a root with the family's network master 60 (heads 61 at
// address 5 and 62 at address 7) beside an ordinary element 90. The family's
// libraries are the scripted ones of this folder, installed by the test.
class DriverTest : public ::testing::Test {
protected:
    DriverTest()
    {
        folder.installDelivered(QStringLiteral("Quorvin.Msg"));
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitModelLists();
        InitOptions();
        ReadOptions();
        Options().LogToFileLevel = 3;
        Options().LogToCircularLevel = 0;
        Options().LogToScreenLevel = 0;
        fLibraryLog = SetApplicationLog([this](int32_t elementNo, const QString& text) {
            QMutexLocker guard(&fEventLock);
            fEvents << QStringLiteral("%1 %2").arg(elementNo).arg(text);
        });
        platform::Clock::Freeze(platform::EncodeDateTime({2024, 3, 9}, {14, 5, 7}));
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        master = Add<tVantaMaster>(root.get(), 60, QStringLiteral("VANTAMASTER"));
        master->fIp = QStringLiteral("127.0.0.1");
        master->fPort = 4660;
        master->fTestInterval = 1;
        head5 = Add<tVantaSlave>(master, 61, QStringLiteral("VANTASLAVE"));
        head5->fTermAddress = 5;
        head7 = Add<tVantaSlave>(master, 62, QStringLiteral("VANTASLAVE"));
        head7->fTermAddress = 7;
        other = Add<tElement>(root.get(), 90, QStringLiteral("LINE"));
        SetNetRoot(std::move(root));
    }

    ~DriverTest() override
    {
        UnloadVantaLibraries();
        // What the workers handed back belongs to this test.
        QCoreApplication::processEvents();
        FreeInterfaceLibrary();
        FreeNetRoot();
        SetTerminating(false);
        platform::Clock::UseSystemTime();
        SetApplicationLog(std::move(fLibraryLog));
        DoneMessages();
    }

    template <class T>
    static T* Add(tElement* parent, int32_t id, const QString& kind)
    {
        auto element = std::make_unique<T>(parent, id, QStringLiteral("E%1").arg(id), kind);
        T* raw = element.get();
        parent->AddChild(std::move(element));
        return raw;
    }

    // Copies a library built under tests/<folder>/<variant>/ into the program folder.
    void Install(const char* testFolder, const char* variant, const char* file) const
    {
        const QString name = QString::fromLatin1(file) + QStringLiteral(".so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_TEST_BIN_DIR "/%1/%2/")
                                    .arg(QLatin1String(testFolder), QLatin1String(variant))
                                    + name,
                                folder.file(name)));
    }

    // The scripted driver manager and configuration library, loaded as at
    // start-up, with the interface library that files the clockings.
    void LoadFamily()
    {
        Install("drivers", "scripted_rvconv", "RvConvDll");
        Install("drivers", "scripted_mirto", "mirto");
        Install("delivery", "scripted", "Scripted");
        Options().DllName = QStringLiteral("Scripted.dll");
        ASSERT_TRUE(LoadInterfaceLibrary());
        ASSERT_TRUE(LoadVantaLibraries());
        ASSERT_TRUE(DriverManagerLoaded());
    }

    // A test entry of a loaded library of the program folder.
    template <typename Fn>
    Fn Entry(const char* file, const char* name) const
    {
        const QByteArray path = QFile::encodeName(folder.file(QString::fromLatin1(file) + QStringLiteral(".so")));
        void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return nullptr;
        void* entry = dlsym(handle, name);
        dlclose(handle);
        return reinterpret_cast<Fn>(entry);
    }

    // The calls a scripted library recorded since the last look, "StartAll;StopAll;".
    QString Calls(const char* file)
    {
        auto calls = Entry<const char* (*)()>(file, "TestCalls");
        if (!calls)
            return QStringLiteral("<not loaded>");
        const QString all = QString::fromUtf8(calls());
        qsizetype& seen = fCallsSeen[QString::fromLatin1(file)];
        const QString fresh = all.mid(seen);
        seen = all.size();
        return fresh;
    }

    void SetResult(const char* entry, int32_t value) const
    {
        Entry<void (*)(const char*, int32_t)>("RvConvDll", "TestSetResult")(entry, value);
    }

    void SetText(const char* entry, const char* value) const
    {
        Entry<void (*)(const char*, const char*)>("RvConvDll", "TestSetText")(entry, value);
    }

    // What the interface library answers to the next saves.
    void ScriptSaves(std::initializer_list<int32_t> results) const
    {
        const std::vector<int32_t> r(results);
        Entry<void (*)(const int32_t*, int)>("Scripted", "TestScript")(r.data(), static_cast<int>(r.size()));
    }

    // Acquisition as the controller starts it, with the driver's calls so far forgotten.
    void StartAcquiring()
    {
        NetRoot()->Start();
        ASSERT_TRUE(DriverAcquiring());
        Calls("RvConvDll");
    }

    // The workers have ended and what they handed back has run.
    static void Settle()
    {
        JoinDriverWorkers();
        QCoreApplication::processEvents();
    }

    // One tick of the schedule, with its workers settled.
    void Tick(double seconds = 1.0)
    {
        platform::Clock::Advance(seconds);
        NetRoot()->ScheduleTick(platform::Clock::Now());
        Settle();
    }

    // The events logged since the last call.
    QStringList Events()
    {
        QMutexLocker guard(&fEventLock);
        QStringList events = fEvents;
        fEvents.clear();
        return events;
    }

    static QString Event(int32_t number, const QString& text) { return QStringLiteral("%1 %2").arg(number).arg(text); }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    tVantaMaster* master = nullptr;
    tVantaSlave* head5 = nullptr;
    tVantaSlave* head7 = nullptr;
    tElement* other = nullptr;

private:
    std::map<QString, qsizetype> fCallsSeen;
    QMutex fEventLock;
    QStringList fEvents;
    tApplicationLog fLibraryLog;
};

// A file the monitor cannot delete while this lives, as the system's
// immutable attribute makes it; Made() is false where the system does not
// let the test set it.
class UndeletableFile {
public:
    explicit UndeletableFile(const QString& path)
        : fPath(path)
    {
        fMade = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), fPath}) == 0;
    }
    ~UndeletableFile()
    {
        if (fMade)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), fPath});
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    bool Made() const { return fMade; }

private:
    QString fPath;
    bool fMade = false;
};

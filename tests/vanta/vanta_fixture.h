#pragma once

#include "vanta_sim.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A library of the family loaded by path as the monitor loads it, once per
// test program: its entries are bound by name, and a missing one fails the
// test that asks for it.
class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* path) : fHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (!fHandle)
            ADD_FAILURE() << dlerror();
    }

    template <typename Fn>
    Fn Bind(const char* name) const
    {
        void* entry = fHandle ? dlsym(fHandle, name) : nullptr;
        if (!entry)
            ADD_FAILURE() << "no entry " << name;
        return reinterpret_cast<Fn>(entry);
    }

private:
    void* fHandle;
};

// A fresh program folder for one test, named by QUORVIN_HOME as the monitor
// names it, with the delivered catalogue.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* catalogue = "Quorvin.en.Msg")
    {
        qputenv("QUORVIN_HOME", fDir.path().toLocal8Bit());
        QFile::copy(QStringLiteral(QUORVIN_SOURCE_DIR "/share/") + QLatin1String(catalogue), Path("Quorvin.Msg"));
    }
    ~ProgramFolder() { qunsetenv("QUORVIN_HOME"); }

    QString Path(const QString& name = {}) const { return fDir.path() + u'/' + name; }
    std::string Native(const QString& name) const { return QFile::encodeName(Path(name)).toStdString(); }

    void Write(const QString& name, const QByteArray& content) const
    {
        QDir(fDir.path()).mkpath(QFileInfo(Path(name)).path());
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QByteArray Read(const QString& name) const
    {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private:
    QTemporaryDir fDir;
};

// What a library told through its callbacks, with a way to wait for it. The
// callbacks are plain functions, so the record is one per test program.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    void Add(std::string line)
    {
        std::lock_guard guard(lock);
        lines.push_back(std::move(line));
        changed.notify_all();
    }

    // Waits until done holds, looking again at each callback and now and
    // then for what changes elsewhere (the simulator's devices); the limit
    // only keeps a broken test from hanging.
    bool WaitFor(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::unique_lock guard(lock);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            changed.wait_for(guard, std::chrono::milliseconds(10));
        }
        return true;
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard guard(lock);
        return lines;
    }

    void Clear()
    {
        std::lock_guard guard(lock);
        lines.clear();
    }
};

// The lines a library logged, as "level text".
inline Recorder& LoggedLines()
{
    static Recorder lines;
    return lines;
}

inline void RecordLogLine(uint8_t level, const char* text)
{
    LoggedLines().Add(std::to_string(level) + " " + text);
}

// The simulator's setup from its command-line words.
inline tSimSetup SimSetup(const QStringList& arguments)
{
    tSimSetup setup;
    QString error;
    EXPECT_TRUE(ParseSimSetup(arguments, setup, error)) << error.toStdString();
    return setup;
}

// A driver document line by line, as the monitor writes it.
inline QByteArray Document(const QStringList& terminals)
{
    return ("<?xml version=\"1.0\"?>\r\n<terminals>\r\n" + terminals.join(QString()) + "</terminals>\r\n").toUtf8();
}

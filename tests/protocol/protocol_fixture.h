/*
 * Runs the protocol engine against a RecordingLine that stands in for the real communication line.
 * The constructor writes a messages file into a temporary program folder, loads messages and
 * options, copies the scripted interface library there and loads it, sends the application log
 * into events, and installs a net root holding one RecordingLine. Tests add terminals under the
 * line, play the terminal's part through the line's records, and read what the library was given
 * through functions looked up in the loaded library. The destructor restores the log handler, then
 * frees the tree, the library and the messages.
 */
#pragma once

#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "engine/standard_protocol.h"
#include "engine/talon.h"
#include "engine/terminal.h"
#include "log/event_log.h"
#include "model/net.h"

#include "support/scripted_operator.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

// gtest picks these overloads up to print values in failed assertions; QString shows as quoted
// text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Bytes print as space-separated hex, so control bytes and check bytes in frames stay readable in
// a failure.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toHex(' ').toStdString() << '"';
}

// A line that records what its terminals ask of it, so a test can answer in
// the terminal's place and see how each turn ends.
class RecordingLine : public tElement {
public:
    explicit RecordingLine(tElement* parent) : tElement(parent, 100, QStringLiteral("line"), QStringLiteral("COM")) {}

    // One SendAndWait call; endSet holds the members of the end set as bytes in ascending order,
    // so a test can compare it with a literal such as "yz".
    struct Sent {
        QByteArray text;
        int timeoutMs;
        QByteArray endSet;
    };

    std::vector<Sent> sent;
    // Every line operation in call order, including endings such as "PollDone"; ending() reads the
    // turn's state from it.
    QStringList calls;
    bool telephone = false;
    bool tcpIp = false;
    int lineNo = 0;

    bool IsLine() const override { return true; }
    tElement* FindTerminal(int address) override { return ChildWithAddress(address); }
    int GetLineNumber() const override { return lineNo; }
    bool IsTelephone() const override { return telephone; }
    bool IsTcpIp() const override { return tcpIp; }
    // Fixed times the tests match: the 500 ms pause shows up as "wait 500", and polls and
    // acknowledgements are expected to wait 4000 and 400 ms.
    int GetPauseTime() override { return 500; }
    int GetDataTime() override { return 4000; }
    int GetEotTime() override { return 400; }

    // Nothing is transmitted and 0 is always returned; the test then feeds the terminal's answer
    // in by hand.
    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endSet) override
    {
        QByteArray letters;
        // Walks all 256 byte values, so an end set holding 'z' and 'y' is stored as "yz" whatever
        // order it was built in.
        for (int c = 0; c < 256; ++c) {
            if (endSet.test(static_cast<size_t>(c)))
                letters.append(static_cast<char>(c));
        }
        sent.push_back({text, timeoutMs, letters});
        calls << QStringLiteral("send");
        return 0;
    }
    void WaitReply(int ms) override { calls << QStringLiteral("wait %1").arg(ms); }
    void StopTimer() override { calls << QStringLiteral("stop timer"); }
    void PollDone() override { record("PollDone"); }
    void PollNoAnswer() override { record("PollNoAnswer"); }
    void PollAddress(int address) override { record(QStringLiteral("PollAddress %1").arg(address)); }
    void PollAll() override { record("PollAll"); }
    void TerminalFailed() override { record("TerminalFailed"); }
    void LineFailed() override { record("LineFailed"); }

    // How the last turn ended, or "" while it goes on.
    QString ending() const
    {
        // Searches backwards: a "send" or "wait" means the turn still waits for an answer, "stop"
        // entries are skipped, and any other call is the ending. For example, "send", "stop
        // timer", "PollDone" gives "PollDone", while "send", "wait 500" gives "".
        for (qsizetype i = calls.size() - 1; i >= 0; --i) {
            if (calls[i] == u"send" || calls[i].startsWith(u"wait"))
                return {};
            if (!calls[i].startsWith(u"stop"))
                return calls[i];
        }
        return {};
    }
    // Empty when nothing has been sent yet.
    QByteArray last() const { return sent.empty() ? QByteArray() : sent.back().text; }

private:
    void record(const QString& call) { calls << call; }
};

// One terminal (or concentrator) on a recording line under a root, with the
// recording interface library loaded, options at their defaults and every
// event captured.
class ProtocolTest : public ::testing::Test {
protected:
    ProtocolTest()
    {
        // Format strings that logged() checks later; with SendTime's %2.2d fields, 14:05:07 is
        // logged as "SendTime 14:05:07". The file has to exist before InitMessages reads it.
        folder.write(QStringLiteral("Quorvin.Msg"), "[Messages]\r\n"
                                                    "SendTime=SendTime %2.2d:%2.2d:%2.2d\r\n"
                                                    "DoRow=DoRow %d\r\n"
                                                    "Enabled=Enabled and working on every line of the bus\r\n"
                                                    "Working=Working\r\n");
        InitMessages(QStringLiteral("Quorvin.Msg"), QStringLiteral("Messages"));
        InitOptions();
        ReadOptions();
        // Set after ReadOptions, so nothing read from the options file changes these log settings.
        Options().LogToFileLevel = 3;
        Options().LogAction.clear();
        // The copy lives in the program folder, and libraryEntry opens that same path with
        // RTLD_NOLOAD, so it only finds the library loaded here.
        QFile::copy(QStringLiteral(QUORVIN_SCRIPTED_LIBRARY), folder.file(QStringLiteral("Scripted.so")));
        Options().DllName = QStringLiteral("Scripted.dll");
        EXPECT_TRUE(LoadInterfaceLibrary());
        // The previous handler is kept for the destructor. Each event is stored as "id text", e.g.
        // "20 ** NotTerminal **", which logged() searches by substring.
        previousLog = SetApplicationLog([this](int32_t id, const QString& text) {
            events << QStringLiteral("%1 %2").arg(id).arg(text);
        });
        // The tree owns the line; line is only a borrowed pointer, valid until the root is freed
        // or the line deleted.
        auto root = std::make_unique<tNet>(nullptr, 0, QStringLiteral("PC"));
        auto lineOwner = std::make_unique<RecordingLine>(root.get());
        line = lineOwner.get();
        root->AddChild(std::move(lineOwner));
        SetNetRoot(std::move(root));
    }

    ~ProtocolTest() override
    {
        SetApplicationLog(previousLog);
        FreeNetRoot();
        FreeInterfaceLibrary();
        DoneMessages();
    }

    // The terminal is named "T<id>" and gets its address before it joins the tree, which owns it;
    // addTerminal(line, 7, 5) gives element 7 at address 5, saved as "Save 7 ...".
    template <class T = tTerminal>
    T* addTerminal(tElement* parent, int32_t id, int address)
    {
        auto made = std::make_unique<T>(parent, id, QStringLiteral("T%1").arg(id), QStringLiteral("GENERIC"));
        made->fAddress = address;
        T* terminal = made.get();
        parent->AddChild(std::move(made));
        return terminal;
    }

    // RTLD_NOLOAD only returns a handle for a library that is already loaded, so no second copy is
    // opened; dlclose just drops the extra reference. Yields nullptr if the library or the symbol
    // is missing.
    template <typename Fn>
    Fn libraryEntry(const char* name) const
    {
        void* handle = dlopen(QFile::encodeName(folder.file(QStringLiteral("Scripted.so"))).constData(),
                              RTLD_NOW | RTLD_NOLOAD);
        void* entry = handle ? dlsym(handle, name) : nullptr;
        if (handle)
            dlclose(handle);
        return reinterpret_cast<Fn>(entry);
    }

    void scriptResults(std::initializer_list<int32_t> results) const
    {
        // Copied into a vector so the library gets one contiguous array and its count.
        const std::vector<int32_t> r(results);
        libraryEntry<void (*)(const int32_t*, int)>("TestScript")(r.data(), static_cast<int>(r.size()));
    }
    void scriptAnswer(const char* text) const { libraryEntry<void (*)(const char*)>("TestAnswer")(text); }

    // The library's calls after its start, "Save 5 ...;Discard ...;".
    QString libraryCalls() const
    {
        // section(';', 1) drops the first field and keeps the rest with its trailing ';': "A;Save
        // 7 r;" gives "Save 7 r;".
        const QString calls = QString::fromUtf8(libraryEntry<const char* (*)()>("TestCalls")());
        return calls.section(u';', 1);
    }

    bool logged(const QString& text) const
    {
        // True if any captured event contains text anywhere, including its id prefix.
        return std::any_of(events.begin(), events.end(), [&](const QString& e) { return e.contains(text); });
    }

    TempProgramFolder folder;
    ScopedScriptedOperator op;
    // Null in fixtures that delete the default line and build their own.
    RecordingLine* line = nullptr;
    QStringList events;
    tApplicationLog previousLog;
};

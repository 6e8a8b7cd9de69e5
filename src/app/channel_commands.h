#pragma once

#include "app/channel.h"
#include "platform/clock.h"
#include "platform/message_result.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

class tController;
class tElement;

// The programs that want to hear when acquisition stops and when the monitor
// ends: at most 32, each once, in connection order except that a removal
// moves the last one into the freed place.
class tClientTable {
public:
    static constexpr int kCapacity = 32;

    // False when the client is listed already or the table is full.
    bool Add(tClientHandle client);
    void Remove(tClientHandle client);
    const std::vector<tClientHandle>& Clients() const { return fClients; }

private:
    std::vector<tClientHandle> fClients;
};

// The main window's side of the command channel: the client table, the
// commands other programs send, the replies that come later (display
// messages, file transfers) and the notices to every listed client. It
// installs the reply handlers the engine and the XML terminals call, and when
// it goes, with the program, every listed client is told.
class tChannelCommands {
public:
    tChannelCommands(tChannelPort& port, tController& controller);
    ~tChannelCommands();
    tChannelCommands(const tChannelCommands&) = delete;
    tChannelCommands& operator=(const tChannelCommands&) = delete;

    void Ch1Connect(tClientHandle client);
    void Ch1Disconnect(tClientHandle client);
    void Ch1Receive(tClientHandle client, const QByteArray& bytes);
    // Messages 1024 and 1026 of other programs; any other number is logged.
    void UserMessage(uint32_t number, int32_t first, int32_t second);

    void DispatchCommand(tClientHandle client, const QStringList& lines);
    void ReplyMessageResult(tClientHandle owner, int32_t elementId, bool ok);
    void NotifyStopping();
    // "TERMSTATE|element|1 or 0|dd/mm/yyyy hh:mm:ss|" to every client that
    // sent "WATCH".
    void NotifyTermState(int32_t elementId, bool inError, platform::tDateTime when);
    void DisconnectAll();

    const tClientTable& Table() const { return fTable; }
    const std::set<tClientHandle>& Watchers() const { return fWatchers; }

private:
    // A display message that a client waits to hear about. The element that
    // reports it may be the concentrator of the element the client named.
    struct PendingMessage {
        tClientHandle owner;
        int32_t targetId;
        int32_t namedId;
    };
    // A client that never hears back must not make the list grow for ever.
    static constexpr size_t kMaxPendingMessages = 1024;

    void TermList(tClientHandle client, const QStringList& lines);
    void SendMsg(tClientHandle client, const QStringList& lines);
    void SendFile(tClientHandle client, const QStringList& lines);
    void Connect(tClientHandle client, const QStringList& lines);
    void IsReady(tClientHandle client, const QStringList& lines);
    void SetLegal(tClientHandle client, const QStringList& lines);
    void Watch(tClientHandle client, const QStringList& lines);

    // The message the target still holds for another client is given up.
    void supersedePendingMessage(tElement& target);

    struct Command {
        const char* name;
        void (tChannelCommands::*run)(tClientHandle, const QStringList&);
    };
    static const Command kCommands[];

    tChannelPort& fPort;
    tController& fController;
    QMetaObject::Connection fStateConnection;
    tClientTable fTable;
    // Clients that asked for the terminals' error states; bounded by the
    // transport's limits on connections and handles.
    std::set<tClientHandle> fWatchers;
    std::deque<PendingMessage> fPendingMessages;
    // Notices raised on a worker thread reach the clients from the main
    // thread's event loop, unless the commands are gone by then.
    QObject fNoticeContext;
};

// The command channel as the program runs it: the socket in the program
// folder and the commands behind it. Created with the main window's message
// loop; when it goes, every listed client hears the disconnect and the
// socket file is removed.
class tCommandChannel {
public:
    explicit tCommandChannel(tController& controller);

    TChannel& Transport() { return fTransport; }
    tChannelCommands& Commands() { return fCommands; }

private:
    TChannel fTransport;
    tChannelCommands fCommands;
};

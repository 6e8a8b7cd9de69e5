#pragma once

#include "log/event_log.h"
#include "platform/clock.h"
#include "platform/message_result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

class QTextStream;
class tBaseScan;
class tElement;

// Byte values that end the reply a line waits for.
using tCharSet = std::bitset<256>;
// What a uniqueness walk has claimed so far: element numbers, remote address keys.
using tUniqueNumbers = QSet<int32_t>;
using tUniqueList = QSet<QString>;
// Completion of a driver command: ok tells whether the command succeeded. The
// caller's own data travels inside the function object.
using tDriverDone = std::function<void(bool ok)>;
// Makes an element of one kind; the kind table holds one per keyword.
using tElementFactory = std::unique_ptr<tElement> (*)(tElement* parent, int32_t id, QString descr, QString kind);

// The children of one element in structure-file order. The list owns them.
class tChildList {
public:
    tChildList() = default;
    // Destroys the elements first to last.
    ~tChildList();
    tChildList(const tChildList&) = delete;
    tChildList& operator=(const tChildList&) = delete;

    int Add(std::unique_ptr<tElement> element);
    // Hands the element back to the caller; nullptr when it is not in the list.
    std::unique_ptr<tElement> Remove(const tElement* element);
    void Clear();

    int Count() const { return static_cast<int>(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }
    tElement* At(int index) const { return fItems.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const tElement* element) const;

    class const_iterator {
    public:
        using inner = std::vector<std::unique_ptr<tElement>>::const_iterator;
        using iterator_category = std::forward_iterator_tag;
        using value_type = tElement*;
        using difference_type = std::ptrdiff_t;
        using pointer = tElement* const*;
        using reference = tElement*;

        const_iterator() = default;
        explicit const_iterator(inner it) : fIt(it) {}
        tElement* operator*() const { return fIt->get(); }
        const_iterator& operator++()
        {
            ++fIt;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++fIt;
            return before;
        }
        bool operator==(const const_iterator& other) const { return fIt == other.fIt; }

    private:
        inner fIt;
    };
    const_iterator begin() const { return const_iterator(fItems.begin()); }
    const_iterator end() const { return const_iterator(fItems.end()); }

private:
    std::vector<std::unique_ptr<tElement>> fItems;
};

// Where a tree view receives the nodes of the tree (log window, structure editor).
class tOutline {
public:
    virtual ~tOutline() = default;
    // Adds a node under parentIndex and returns the index of the new node.
    virtual int AddNode(int parentIndex, const QString& text, tElement* element) = 0;
};

// Picture indexes of the tree views; 1..13 are drawn, anything else draws nothing.
namespace picture {
inline constexpr int kNone = 0;
inline constexpr int kNet = 1;
inline constexpr int kLine = 2;
inline constexpr int kTerminal = 3;
inline constexpr int kModem = 4;
inline constexpr int kTelephone = 5;
inline constexpr int kTerminalServer = 6;
inline constexpr int kLk8800 = 8;
inline constexpr int kLogOff = 9;
inline constexpr int kXmlTerm = 10;
inline constexpr int kVanta = 13;
inline constexpr int kFirst = 1;
inline constexpr int kLast = 13;
} // namespace picture

// Text colour of a tree node. Disabled is fuchsia, InError red, Normal black;
// Current is drawn in the view's highlight colours.
enum class tNodeColour { Normal, Disabled, InError, Current };
// 0xRRGGBB of the fixed colours; Current has none of its own and yields black.
uint32_t NodeColourRgb(tNodeColour colour);

// One node of the installation tree. Each element kind overrides what it needs;
// the base forwards line operations to the parent, walks the children or does
// nothing.
class tElement {
public:
    tElement(tElement* parent, int32_t id, QString descr, QString kind);
    virtual ~tElement();
    tElement(const tElement&) = delete;
    tElement& operator=(const tElement&) = delete;

    tElement* fParent;
    int32_t fId;
    QString fKind;
    QString fDescr;
    tChildList fChildren;
    bool fSendTime = false;
    bool fSendLegal = false;
    bool fSendMsg = false;
    bool fStatusCheck = false;
    bool fSendInfo = false;
    int32_t fInfoCountdown = 0;
    QString fMessage;
    tClientHandle fMessageOwner = 0;
    int32_t fMsgAddress = -1;
    int32_t fReceived = 0;
    int32_t fSaved = 0;
    bool fBusy = false;
    uint8_t fFileKind = 3;
    int32_t fTestInterval = 0;
    platform::tDateTime fLastCheck = 0;
    bool fSendingFile = false;
    int32_t fPending = 0;
    bool fEnabled = true;
    bool fLogEnabled = true;
    bool fInError = false;
    // When the element last went into error; 0 while it is not.
    platform::tDateTime fErrorSince = 0;
    int32_t fPicture = picture::kNone;
    QString fIpAddress;

    // Tree structure.
    int AddChild(std::unique_ptr<tElement> child);
    void DeleteChild(tElement* child);
    // Destroys this element: nothing may touch it afterwards.
    void DeleteSelf();
    bool AddNewChild(tElement*& child);
    tElement* FindById(int32_t id);
    int32_t GetMaxId() const;
    void CountTerminals(int& count) const;
    int CountEnabledChildren() const;
    void ForEach(const std::function<void(tElement*)>& proc);
    tElement* GetLineOwner() const;
    // What lines answer to FindTerminal and GetMaxAddress: the first child
    // with that address (nullptr when none), the highest child address (-1
    // without children).
    tElement* ChildWithAddress(int address) const;
    int HighestChildAddress() const;
    // What the root and a network card answer to FindLine and
    // GetMaxLineNumber: the first child line with that number (nullptr when
    // none), the highest child line number (-1 without lines).
    tElement* ChildLine(int lineNo) const;
    int HighestChildLine() const;

    // Switches as seen by the operator.
    bool Enabled() const { return fEnabled; }
    bool EnabledInTree() const;
    bool InError() const { return fInError; }
    platform::tDateTime ErrorSince() const { return fInError ? fErrorSince : 0; }
    bool ErrorInTree() const;
    // Every terminal below is in error; a terminal in error counts with all
    // of its sub-terminals.
    bool AllTerminalsInError() const;
    bool LogEnabledInTree() const;

    // Silent while logging is off for this element or an ancestor.
    void LogEvent(LogLevel level, int32_t elementNo, const QString& text) const;
    // An event of this level about this element would be written somewhere.
    bool LogWanted(LogLevel level) const;
    void LogLineData(LogLevel level, int32_t elementNo, const QByteArray& data) const;

    // Status display.
    void UpdateStatus();
    void RefreshStatus();
    void ShowInStatusWindow();

    // Tree views.
    void FillOutline(int parentIndex, tOutline& outline);
    // Pictures to draw, in drawing order: the logging-off overlay first.
    QList<int> TreePictures() const;
    tNodeColour NodeColour(bool current) const;

    // The element's block of the structure file, children included.
    void SaveTree(QTextStream& file, int indent);
    // Makes the element with create, reads its keys and its children's blocks
    // up to END, then lets it settle.
    static std::unique_ptr<tElement> CreateFromScanner(tElementFactory create, tElement* parent, tBaseScan& scanner,
                                                       QString descr, QString kind, int32_t id);

    virtual QString GetIpAddress() const;
    // The keys after DESCR, in the kind's fixed order; a kind calls its
    // base's first.
    virtual void SaveKeys(QTextStream& file, int indent);
    virtual void LoadKeys(tBaseScan& scanner);
    virtual void AfterLoad();
    virtual void ListTerminals(QStringList& list);
    virtual bool Edit();
    virtual int GetMaxLineNumber() const;
    virtual tElement* FindLine(int lineNo);
    virtual int GetLineLimit() const;
    virtual int GetMaxAddress() const;
    virtual tElement* FindTerminal(int address);
    virtual QString GetDisplayText() const;
    virtual std::unique_ptr<tElement> NewChild();
    virtual int GetLineNumber() const;
    virtual int GetAddress() const;
    virtual int GetFullAddress() const;
    virtual bool IsCompressed() const;
    virtual bool IsConcentrator() const;
    virtual bool IsConcentrated() const;
    virtual bool IsLine() const;
    virtual bool CanHaveSlaves() const;
    virtual bool IsTelephone() const;
    virtual bool IsTcpIp() const;
    virtual bool IsOneBased() const;
    virtual bool IsLk8800() const;
    virtual bool OnTelephone() const;
    virtual bool OnTcpIp() const;
    virtual bool OnLk8800() const;
    virtual bool IsTerminal() const;
    virtual void Start();
    virtual void Stop();
    virtual void ReceiveFrame(const QByteArray& frame);
    virtual void ReceiveCode(int code);
    virtual void StopTimer();
    virtual void ChildStopped();
    virtual void PollDone();
    virtual void PollNoAnswer();
    virtual void PollAddress(int address);
    virtual void PollAll();
    virtual void TerminalFailed();
    virtual void LineFailed();
    virtual int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars);
    virtual QByteArray ReadReply();
    virtual void WaitReply(int timeoutMs);
    virtual void ConnectionError(const QString& text);
    virtual void OpenLine();
    virtual void CloseLine();
    virtual void SetAnswerChar(uint8_t c);
    virtual void ResetProtocol();
    virtual int GetPauseTime();
    virtual int GetDataTime();
    virtual int GetEotTime();
    virtual int GetInterval();
    virtual int GetRetryDelay();
    virtual void LogOn();
    virtual void LogOff();
    virtual void ChildLogOn();
    virtual void ChildLogOff();
    virtual void Enable();
    virtual void Disable();
    virtual void EnableTerminals();
    virtual void DisableTerminals();
    virtual void ParentEnabled();
    virtual void ParentDisabled();
    virtual void NotifyEnabled(tElement* element);
    virtual void NotifyDisabled(tElement* element);
    virtual void ElementEnabled(tElement* element);
    virtual void ElementDisabled(tElement* element);
    virtual void LineEnabled(tElement* line);
    virtual void LineDisabled(tElement* line);
    virtual void SetInError();
    virtual void ClearError();
    virtual void RequestSendTime();
    virtual void RequestSendLegal();
    virtual void RequestStatusCheck();
    virtual void QueueMessage(tClientHandle owner, const QString& text);
    virtual bool FindChildWithFile(int32_t& number, int& address, QString& fileName);
    virtual bool FindChildWithData(int32_t& number, int& address, QByteArray& buffer);
    virtual void SecondTick();
    virtual bool CanDial();
    virtual bool IsVantaElement() const;
    virtual bool CanConnectNow();
    virtual bool IsConnectedNow();
    virtual void Connect();
    virtual void Disconnect();
    virtual void ResetCallState();
    virtual void WriteSummary(QTextStream& file);
    virtual void AddReceived(int32_t count);
    virtual void AddSaved();
    virtual void ResetCounters();
    virtual void PrepareStart();
    virtual void ReplyTimeout();
    virtual void CancelMessages();
    virtual tElement* FindByName(const QString& name);
    virtual void ScheduleTick(platform::tDateTime now);
    virtual void CheckUnique(tUniqueNumbers& numbers, tUniqueList& addresses);
    virtual void CheckOwnUnique(tUniqueNumbers& numbers, tUniqueList& addresses);
    virtual QString GetDriverXml(bool a, bool withDialUp);
    virtual bool SupportsDriverCommands();
    virtual QString GetDriverIdXml();
    virtual void DriverSendFile(const QString& file, const QString& target, tDriverDone done, int32_t number);
    virtual void DriverReceiveFile(const QString& remoteName, const QString& localFile, tDriverDone done,
                                   int32_t number);
    virtual void DriverSendCommand(const QString& command, int32_t number, tDriverDone done);
    virtual void DriverRequestVersion(int32_t number, tDriverDone done);

    // What the network root asks its devices instead of knowing their kinds.
    // The card number of a terminal network card; -1 for every other kind.
    virtual int GetCardNumber() const;
    // The device is reached at this address (and port, for the kinds that
    // have one); texts compared without regard to case.
    virtual bool IsAtRemote(const QString& address, const QString& port) const;
    // The element sends the files queued for it itself (and for everything
    // below it), so the terminal file queue leaves them alone: the driver
    // family's elements and whatever says so.
    virtual bool SendsOwnFiles() const;

protected:
    // Claims the element number; a number claimed before raises structure error 105.
    void CheckOwnNumber(tUniqueNumbers& numbers) const;
    // Claims a remote address key; one claimed before raises structure error 106.
    static void CheckRemoteKey(tUniqueList& addresses, const QString& key);
};

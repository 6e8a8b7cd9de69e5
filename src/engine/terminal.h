#pragma once

#include "model/element.h"

#include <memory>

class tStandardProtocol;

// A clocking device polled through the framed protocol; the base of every
// terminal model. The line task drives it through element operations, which
// it turns into calls of its protocol.
class tTerminal : public tElement {
public:
    tTerminal(tElement* parent, int32_t id, QString descr, QString kind);
    ~tTerminal() override;

    // Address on the line, 0..31.
    int32_t fAddress = 0;
    // The next five are kept for the operator and the terminal list only.
    int32_t fType = 0;
    bool fProgrammable = false;
    // Clockings arrive as digit pairs.
    bool fCompressed = false;
    int32_t fIdMode = 0;
    int32_t fIdLength = 0;
    QString fIdValue;

    std::unique_ptr<tStandardProtocol> fProtocol;

    bool IsConcentrator() const override;
    bool IsConcentrated() const override;
    bool IsTerminal() const override;
    int GetAddress() const override;
    int GetFullAddress() const override;
    bool IsCompressed() const override;
    QString GetIpAddress() const override;
    int GetPauseTime() override;
    int GetDataTime() override;
    int GetEotTime() override;
    QString GetDisplayText() const override;
    bool Edit() override;

    void ResetProtocol() override;
    void Start() override;
    void Stop() override;
    void PrepareStart() override;
    void ReceiveFrame(const QByteArray& frame) override;
    void ReceiveCode(int code) override;
    void ReplyTimeout() override;
    int SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars) override;

    void RequestSendTime() override;
    void RequestSendLegal() override;
    void QueueMessage(tClientHandle owner, const QString& text) override;
    bool FindChildWithFile(int32_t& number, int& address, QString& row) override;
    bool FindChildWithData(int32_t& number, int& address, QByteArray& row) override;

    void EnableTerminals() override;
    void DisableTerminals() override;
    void ListTerminals(QStringList& list) override;
    void WriteSummary(QTextStream& file) override;
    void ResetCounters() override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};

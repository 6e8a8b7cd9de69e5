#pragma once

#include "engine/custom_comm.h"

#include <QStringList>

// A serial port in memory: it records what the line wrote and the settings it
// was opened with, and delivers bytes "from the wire" as the device would.
class tMemoryComm : public TCustomComm {
public:
    QByteArray written;
    QByteArray waiting;
    bool refuseOpen = false;
    int openAttempts = 0;
    bool dtr = false;
    bool carrier = false;
    QStringList openedDevices;

    bool Enabled() const override { return fOpen; }
    int Write(const QByteArray& data) override
    {
        if (!fOpen)
            return -1;
        written += data;
        return static_cast<int>(data.size());
    }
    QByteArray Read(int count) override
    {
        const QByteArray bytes = waiting.left(count);
        waiting.remove(0, bytes.size());
        return bytes;
    }
    int InQueue() override { return fOpen ? static_cast<int>(waiting.size()) : -1; }
    void SetDtr(bool raise) override
    {
        if (!fOpen)
            throw ECommError(QStringLiteral("Port not open, unable to complete operation"), -1);
        dtr = raise;
    }
    bool CarrierDetect() override { return carrier; }

    // Bytes arriving from the terminals, announced with the count waiting.
    void Arrive(const QByteArray& bytes)
    {
        waiting += bytes;
        if (OnRxChar)
            OnRxChar(static_cast<int>(waiting.size()));
    }
    // Bytes that arrived but were not announced yet (the line reads them itself).
    void Leave(const QByteArray& bytes) { waiting += bytes; }
    void LoseDevice()
    {
        fOpen = false;
        if (OnDeviceLost)
            OnDeviceLost();
    }
    QByteArray TakeWritten() { return std::exchange(written, QByteArray()); }

protected:
    void DoOpen() override
    {
        ++openAttempts;
        if (refuseOpen)
            throw ECommError(QStringLiteral("Error accessing specified device"), 2);
        openedDevices << DeviceName();
        fOpen = true;
    }
    void DoClose() override { fOpen = false; }
    void ApplySettings() override {}

private:
    bool fOpen = false;
};

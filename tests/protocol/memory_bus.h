#pragma once

#include "engine/custom_comm.h"
#include "engine/port_factory.h"
#include "engine/timer_manager.h"

#include "bus_transport.h"
#include "sim_bus.h"
#include "sim_report.h"
#include "sim_report_reader.h"
#include "sim_scheduler.h"
#include "sim_setup.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <functional>
#include <memory>

// A serial port joined to the terminal simulator's bus in memory. What the
// line writes reaches the bus at once; what the bus answers travels for the
// time its bytes take on a 9600-baud wire, on the test's clock.
class tBusComm final : public TCustomComm {
public:
    tBusComm(tMemoryTransport& bus, tSimScheduler& clock) : fBus(bus), fClock(clock)
    {
        fBus.SetOutput([this](const QByteArray& bytes) {
            fClock.After(WireMs(bytes), [this, bytes] { Arrive(bytes); });
        });
    }
    ~tBusComm() override { fBus.SetOutput({}); }

    bool Enabled() const override { return fOpen; }
    int Write(const QByteArray& data) override
    {
        if (!fOpen)
            return -1;
        fBus.FromMonitor(data);
        return static_cast<int>(data.size());
    }
    QByteArray Read(int count) override
    {
        const QByteArray bytes = fWaiting.left(count);
        fWaiting.remove(0, bytes.size());
        return bytes;
    }
    int InQueue() override { return fOpen ? static_cast<int>(fWaiting.size()) : -1; }
    void SetDtr(bool) override {}
    bool CarrierDetect() override { return false; }

    static int WireMs(const QByteArray& bytes) { return 1 + static_cast<int>(bytes.size()) / 10; }

protected:
    void DoOpen() override { fOpen = true; }
    void DoClose() override { fOpen = false; }
    void ApplySettings() override {}

private:
    void Arrive(const QByteArray& bytes)
    {
        // A closed port hears nothing.
        if (!fOpen)
            return;
        fWaiting += bytes;
        if (OnRxChar)
            OnRxChar(static_cast<int>(fWaiting.size()));
    }

    tMemoryTransport& fBus;
    tSimScheduler& fClock;
    QByteArray fWaiting;
    bool fOpen = false;
};

// The simulated bus, its virtual clock and the port factory that joins the
// next serial line opened to it. The engine's virtual timers tick on the same
// clock: Advance moves both, one tick at a time, delivering the timer
// messages in between, so nothing waits on real time.
class tMemoryBus {
public:
    static constexpr int kTickMs = 10;

    // arguments as term-sim takes them; the report goes to reportFile.
    tMemoryBus(const QStringList& arguments, const QString& reportFile) : fReportFile(reportFile)
    {
        tSimSetup setup;
        fValid = ParseSetup(arguments, setup, fError);
        fReport = std::make_unique<tSimReport>(reportFile, fClock);
        if (fValid)
            fBus = std::make_unique<tSimBus>(fTransport, fClock, *fReport, std::move(setup.bus));
        CreateTimerManager(300, kTickMs, tTickSource::Manual);
        fPreviousFactory = SetCommFactory([this] { return std::make_unique<tBusComm>(fTransport, fClock); });
    }
    ~tMemoryBus()
    {
        SetCommFactory(std::move(fPreviousFactory));
        FreeTimerManager();
    }

    bool Valid() const { return fValid; }
    const QString& Error() const { return fError; }

    void Advance(int ms)
    {
        for (int elapsed = 0; elapsed < ms; elapsed += kTickMs)
            Step();
    }
    // Moves the clock until done holds; false when limitMs of virtual time
    // pass first.
    bool AdvanceUntil(const std::function<bool()>& done, int limitMs)
    {
        for (int elapsed = 0; elapsed < limitMs; elapsed += kTickMs) {
            if (done())
                return true;
            Step();
        }
        return done();
    }
    int64_t NowMs() const { return fClock.NowMs(); }
    QJsonObject Report() { return fReader.Read(); }

private:
    void Step()
    {
        fClock.Advance(kTickMs);
        TimerManager()->OnTick();
        QCoreApplication::sendPostedEvents();
    }

    tManualScheduler fClock;
    tMemoryTransport fTransport;
    QString fReportFile;
    std::unique_ptr<tSimReport> fReport;
    std::unique_ptr<tSimBus> fBus;
    tBusReport fReader{fReportFile};
    tCommFactory fPreviousFactory;
    bool fValid = false;
    QString fError;
};

// Events per second through LogEvent with the circular log taking every level
// (one open, two record writes and a close per event) and the screen
// destination on, beside bare 78-byte pwrite calls to the same file.
#include "config/files.h"
#include "config/options.h"
#include "log/circular_log.h"
#include "log/event_log.h"
#include "platform/operator_service.h"
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Counts screen lines instead of printing them.
class CountingOperator : public OperatorService {
public:
    long lines = 0;
    void ShowMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool AskOkCancel(const QString&, const QString&) override { return false; }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void AppendLogLine(const QString&) override { ++lines; }
    bool IsInteractive() const override { return false; }
};

constexpr int kEvents = 60000;
constexpr int kDrainEvery = 100;
constexpr double kTarget = 20000;

double logEventRate(const CountingOperator& op)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEvents; ++i) {
        LogEvent(LogLevel::Detail, i % 64, QStringLiteral("Timbratura salvata per il terminale"));
        if (i % kDrainEvery == kDrainEvery - 1)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (op.lines != kEvents)
        std::fprintf(stderr, "screen received %ld of %d lines\n", op.lines, kEvents);
    return kEvents / seconds;
}

double pwriteRate()
{
    const QByteArray path = CircularLogFileName().toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY);
    if (fd < 0)
        return 0;
    const QByteArray record(78, '.');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kEvents; ++i) {
        if (::pwrite(fd, record.constData(), size_t(record.size()), off_t(78) * (1 + i % 5000)) != 78)
            break;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    return kEvents / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path());
    auto counting = std::make_unique<CountingOperator>();
    const CountingOperator& op = *counting;
    InstallOperator(std::move(counting));

    Options().LogToCircularLevel = 3;
    Options().LogToScreenLevel = 3;
    Options().LogToFileLevel = 0;
    if (!OpenCircularLog())
        return 1;

    const double events = logEventRate(op);
    const double limit = pwriteRate();
    std::printf("LogEvent (circular + screen): %.0f events/s\n", events);
    std::printf("limit, bare pwrite of 78 bytes: %.0f writes/s\n", limit);
    std::printf("target: %.0f events/s -> %s\n", kTarget, events >= kTarget ? "met" : "NOT met");
    InstallOperator(nullptr);
    return 0;
}

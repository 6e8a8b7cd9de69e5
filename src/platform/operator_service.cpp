/*
 * Keeps the service in a function-local owning pointer that starts as a fallback writing to
 * standard error. Operator returns a reference to the installed service, and InstallOperator swaps
 * it and hands the old one back to the caller.
 */
#include "platform/operator_service.h"

#include <cstdio>

namespace {

// Whoever reports before the application has chosen its service (a library
// loaded by a benchmark, a tool) is still heard.
class tUnattendedOperator final : public OperatorService {
public:
    void ShowMessage(const QString& text) override
    {
        const QByteArray bytes = text.toLocal8Bit();
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    // Both questions answer false, taken as Cancel or No, since nobody can reply.
    bool AskOkCancel(const QString&, const QString&) override { return false; }
    bool AskYesNo(const QString&, const QString&) override { return false; }
    void AppendLogLine(const QString&) override {}
    bool IsInteractive() const override { return false; }
};

std::unique_ptr<OperatorService>& current()
{
    static std::unique_ptr<OperatorService> service = std::make_unique<tUnattendedOperator>();
    return service;
}

} // namespace

OperatorService& Operator()
{
    return *current();
}

std::unique_ptr<OperatorService> InstallOperator(std::unique_ptr<OperatorService> service)
{
    std::unique_ptr<OperatorService> previous = std::move(current());
    // References taken from Operator before this call point to the returned service. They stay
    // valid only while the caller keeps it.
    current() = service ? std::move(service) : std::make_unique<tUnattendedOperator>();
    return previous;
}

/*
 * Turns command-line arguments into a tSimSetup, builds one tSimDevice per described device, and
 * opens their TCP endpoints and pseudo-terminal modems. ParseSimSetup fills the setup; a tVantaSim
 * is constructed from it, and Start then opens the endpoints and records one "NAME kind endpoint"
 * line for each. tSimThread runs a tVantaSim on a thread of its own, constructing and destroying
 * it there with blocking queued calls, and answers Endpoint from the lines copied out at start.
 */
#include "vanta_sim.h"

#include "sim_transport.h"

#include <QMetaObject>
#include <QThread>

namespace {

// Fails on text that is not a whole integer as well as on one outside min..max, but value is
// written either way: "70000" checked against 0..65535 leaves value at 70000 and returns false.
bool readNumber(const QString& text, int min, int max, int& value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= min && value <= max;
}

// "A:N" and the like: count parts, the numeric ones checked.
bool readPair(const QString& text, int& first, int& second, int secondMax)
{
    // Needs exactly one colon, so "3:500" gives first 3 and second 500, while "3" or "3:5:7" fail;
    // the first number must be 1..32.
    const QStringList parts = text.split(u':');
    return parts.size() == 2 && readNumber(parts[0], 1, 32, first) && readNumber(parts[1], 0, secondMax, second);
}

} // namespace

bool ParseSimSetup(const QStringList& arguments, tSimSetup& setup, QString& error)
{
    // The device that per-device options apply to, which is the last --master or --remote seen; it
    // is taken right after push_back, so it always points at the back element.
    tDeviceSetup* device = nullptr;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const QString value = hasValue ? arguments[i + 1] : QString();
        // Steps i past the value even when there is none; the caller returns false in that case,
        // so the loop never reads past the end.
        const auto needValue = [&] {
            if (!hasValue)
                error = QStringLiteral("%1 needs a value").arg(option);
            ++i;
            return hasValue;
        };
        const auto needDevice = [&] {
            if (!device)
                error = QStringLiteral("%1 before --master or --remote").arg(option);
            return device != nullptr;
        };
        const auto bad = [&] {
            error = QStringLiteral("bad value \"%1\" for %2").arg(value, option);
            return false;
        };
        int a = 0;
        int b = 0;
        // The chain is ordered: options that need no device or start one come first, then the
        // device check, then the flags without a value, then the options that take one. So an
        // unknown option after a device consumes the next argument before it is reported, and any
        // option before a device is reported as coming before --master or --remote.
        if (option == u"--report") {
            if (!needValue())
                return false;
            setup.reportFile = value;
        } else if (option == u"--first-badge") {
            if (!needValue())
                return false;
            if (!readNumber(value, 0, 999999, setup.firstBadge))
                return bad();
        } else if (option == u"--master" || option == u"--remote") {
            if (!needValue())
                return false;
            tDeviceSetup next;
            next.name = value;
            next.kind = option == u"--master" ? tDeviceKind::Master : tDeviceKind::Remote;
            // A master always gets a TCP endpoint; a remote gets one only when --port follows it.
            next.tcp = next.kind == tDeviceKind::Master;
            setup.devices.push_back(std::move(next));
            device = &setup.devices.back();
        } else if (!needDevice()) {
            return false;
        } else if (option == u"--pty") {
            device->pty = true;
        } else if (option == u"--refuse") {
            device->faults.refuse = true;
        } else if (option == u"--busy") {
            device->faults.busy = true;
        } else if (!needValue()) {
            return false;
        } else if (option == u"--port") {
            if (!readNumber(value, 0, 65535, a))
                return bad();
            device->tcp = true;
            // Port 0 is kept as is and asks for any free port.
            device->port = static_cast<quint16>(a);
        } else if (option == u"--login") {
            // Splits at the first colon, so the password may contain colons: "op:a:b" gives user
            // "op" and password "a:b"; a value without a colon is rejected.
            const qsizetype colon = value.indexOf(u':');
            if (colon < 0)
                return bad();
            device->user = value.left(colon).toUtf8();
            device->password = value.mid(colon + 1).toUtf8();
        } else if (option == u"--heads") {
            for (const QString& head : value.split(u',')) {
                if (!readNumber(head, 2, 32, a))
                    return bad();
                device->heads.push_back(a);
            }
        } else if (option == u"--clockings") {
            if (!readPair(value, a, b, 100000))
                return bad();
            device->clockings.emplace_back(a, b);
        } else if (option == u"--service" || option == u"--offline") {
            if (!readNumber(value, 1, 32, a))
                return bad();
            (option == u"--service" ? device->serviceRecords : device->offline).push_back(a);
        } else if (option == u"--hold") {
            // Exactly three parts, so the file name cannot contain a colon; the size is capped at
            // kMaxUpload.
            const QStringList parts = value.split(u':');
            if (parts.size() != 3 || !readNumber(parts[0], 1, 32, a) || parts[1].isEmpty()
                || !readNumber(parts[2], 0, kMaxUpload, b))
                return bad();
            device->heldFiles.push_back({a, parts[1].toUtf8(), b});
        } else if (option == u"--mute-status") {
            if (!readNumber(value, 0, 1000000, device->faults.statusAnswers))
                return bad();
        } else if (option == u"--refuse-file") {
            // Splits at the last colon, so the name may contain colons: "a:b:7" names "a:b" with
            // code 7; an empty name, with the colon first, is rejected.
            const qsizetype colon = value.lastIndexOf(u':');
            if (colon <= 0 || !readNumber(value.mid(colon + 1), 1, 255, a))
                return bad();
            device->faults.refusedFiles.insert(value.left(colon).toUtf8(), a);
        } else if (option == u"--drop-at") {
            if (!readNumber(value, 1, 1000000, device->faults.dropAtRecord))
                return bad();
        } else {
            error = QStringLiteral("unknown option %1").arg(option);
            return false;
        }
    }
    // Defaults are settled only after all arguments are read, since --port may come anywhere among
    // a remote's options: a remote with neither --port nor --pty gets a pseudo-terminal.
    for (tDeviceSetup& d : setup.devices) {
        if (d.kind == tDeviceKind::Remote && !d.tcp)
            d.pty = true;
        for (const int address : d.offline) {
            // Address 1 is the device itself and never a head; any other offline address must also
            // have been listed with --heads.
            if (address == 1 || std::find(d.heads.begin(), d.heads.end(), address) == d.heads.end()) {
                error = QStringLiteral("%1: --offline %2 is not one of its heads").arg(d.name).arg(address);
                return false;
            }
        }
    }
    if (setup.devices.empty()) {
        error = QStringLiteral("no --master or --remote");
        return false;
    }
    return true;
}

// fReport is built from fSetup.reportFile, which is already filled because fSetup is declared
// before fReport and members are initialized in declaration order.
tVantaSim::tVantaSim(tSimSetup setup) : fSetup(std::move(setup)), fReport(fSetup.reportFile)
{
    // Every device gets the same report and is handed the badge counter starting at firstBadge.
    int badge = fSetup.firstBadge;
    for (const tDeviceSetup& d : fSetup.devices)
        fDevices.push_back(std::make_shared<tSimDevice>(d, fReport, badge));
}

tVantaSim::~tVantaSim() = default;

// Stops at the first endpoint that fails; endpoints opened before it stay in fTcp and fPty until
// the simulator is destroyed. One device may get both a TCP endpoint and a pseudo-terminal.
bool tVantaSim::Start(QString& error)
{
    for (const std::shared_ptr<tSimDevice>& device : fDevices) {
        const tDeviceSetup& d = device->Setup();
        if (d.tcp) {
            std::unique_ptr<tSimTcpEndpoint> endpoint = tSimTcpEndpoint::Open(*device, d.port, error);
            if (!endpoint) {
                error = QStringLiteral("%1: port %2: %3").arg(d.name).arg(d.port).arg(error);
                return false;
            }
            // tSimThread::Endpoint finds an endpoint by the "NAME kind " prefix of these lines.
            fEndpoints << QStringLiteral("%1 tcp %2").arg(d.name, endpoint->Endpoint());
            fTcp.push_back(std::move(endpoint));
        }
        if (d.pty) {
            std::unique_ptr<tSimPtyModem> modem = tSimPtyModem::Open(*device, error);
            if (!modem) {
                error = QStringLiteral("%1: no pseudo-terminal: %2").arg(d.name, error);
                return false;
            }
            fEndpoints << QStringLiteral("%1 pty %2").arg(d.name, modem->Endpoint());
            fPty.push_back(std::move(modem));
        }
    }
    return true;
}

QStringList tVantaSim::Endpoints() const
{
    return fEndpoints;
}

std::shared_ptr<tSimDevice> tVantaSim::Device(const QString& name) const
{
    for (const std::shared_ptr<tSimDevice>& device : fDevices) {
        if (device->Name() == name)
            return device;
    }
    return nullptr;
}

tSimThread::tSimThread(tSimSetup setup) : fThread(std::make_unique<QThread>()), fContext(new QObject)
{
    // The endpoints' sockets and notifiers belong to the thread they are made
    // on, and so does the object the calls to it are queued for.
    fContext->moveToThread(fThread.get());
    fThread->start();
    // The blocking queued call makes the constructor wait until the lambda has run on the new
    // thread; that is why it may capture setup by reference, and why fSim, fError and fEndpoints
    // are set when the constructor returns.
    QMetaObject::invokeMethod(
        fContext,
        [&] {
            fSim = std::make_unique<tVantaSim>(std::move(setup));
            // A failure without a reason still gets one, so Started() reports false.
            if (!fSim->Start(fError) && fError.isEmpty())
                fError = QStringLiteral("not started");
            fEndpoints = fSim->Endpoints();
        },
        Qt::BlockingQueuedConnection);
}

tSimThread::~tSimThread()
{
    // The simulator is destroyed on its own thread, where its sockets and notifiers live, before
    // the thread is stopped; the context's deletion is queued there too.
    QMetaObject::invokeMethod(
        fContext,
        [this] {
            fSim.reset();
            fContext->deleteLater();
        },
        Qt::BlockingQueuedConnection);
    fThread->quit();
    fThread->wait();
}

QString tSimThread::Endpoint(const QString& device, const QString& kind) const
{
    const QString prefix = device + u' ' + kind + u' ';
    for (const QString& line : fEndpoints) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

std::shared_ptr<tSimDevice> tSimThread::Device(const QString& name) const
{
    return fSim ? fSim->Device(name) : nullptr;
}

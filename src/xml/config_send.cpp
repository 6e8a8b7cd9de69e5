/*
 * Builds the bulk-send list from the XML devices found directly under the net root. Each line
 * shows the date stored for that device in the options file's ConfigDate section, and the list can
 * be sorted and searched. tConfigurationSend turns marked lines back into devices, copies what
 * each upload needs, and uploads to them in order on an XML worker. Progress, results and the end
 * come back through CallOnMainThread, guarded by a QPointer so a destroyed sender is skipped. A
 * successful upload writes the device's date, which the next list shows.
 */
#include "xml/config_send.h"

#include "config/files.h"
#include "config/formatting.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "log/event_log.h"
#include "model/net.h"
#include "xml/main_thread_call.h"
#include "xml/xml_client.h"
#include "xml/xml_config.h"
#include "xml/xml_term.h"
#include "xml/xml_transport.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace {

const QString kSection = QStringLiteral("ConfigDate");
constexpr int kDateColumn = 50; // 0-based
// The built configuration is uploaded as the editor's "Invia" does.
constexpr int kUploadTimeoutSeconds = 9;
constexpr int kUploadWaitSeconds = 25;

// Only direct children that are tXmlTerm count; deeper elements are not visited.
QList<const tXmlTerm*> devicesUnder(const tElement& root)
{
    QList<const tXmlTerm*> devices;
    for (const tElement* child : root.fChildren) {
        if (const auto* device = dynamic_cast<const tXmlTerm*>(child))
            devices << device;
    }
    return devices;
}

// Keys compare as bytes, so Number zero-pads the number read from columns 1-5: "   42" gives 42
// and then "00042", which sorts below "00100". A first field that is not a number reads as 0. Date
// reorders the fields so that byte order is time order, and an empty date gives an empty key.
QString sortKey(const QString& line, tSendListColumn column)
{
    switch (column) {
    case tSendListColumn::Number:
        return QString::number(line.left(5).trimmed().toInt()).rightJustified(5, u'0');
    case tSendListColumn::Description:
        return line.mid(9, 40);
    case tSendListColumn::Date: {
        // "dd/mm/yyyy hh:mm:ss" as yyyymmddhhmmss.
        const QString date = line.mid(kDateColumn);
        return date.mid(6, 4) + date.mid(3, 2) + date.left(2) + date.mid(11, 2) + date.mid(14, 2) + date.mid(17, 2);
    }
    }
    return {};
}

} // namespace

QString SendListLine(int32_t elementNo, const QString& description, const QString& date)
{
    return QStringLiteral("%1    %2 %3")
        .arg(elementNo, 5)
        .arg(description.left(40), -40)
        .arg(date.left(20), -20);
}

QStringList SendListLines(const tElement& root)
{
    QStringList lines;
    for (const tXmlTerm* device : devicesUnder(root))
        lines << SendListLine(device->fId, device->fDescr, ConfigDateOf(device->fId));
    return lines;
}

void SortSendList(QStringList& lines, tSendListColumn column)
{
    std::stable_sort(lines.begin(), lines.end(), [column](const QString& a, const QString& b) {
        // Keys are rebuilt on every comparison; stable_sort keeps lines with equal keys in their
        // previous order.
        return sortKey(a, column).toUtf8() < sortKey(b, column).toUtf8();
    });
}

int FindInSendList(const QStringList& lines, const QString& text, int from)
{
    for (int i = std::max(from, 0); i < lines.size(); ++i) {
        if (lines[i].contains(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

QString ConfigDateOf(int32_t elementNo)
{
    return ProfileFile(OptionsFileName()).ReadString(kSection, QString::number(elementNo));
}

bool WriteConfigDate(int32_t elementNo, platform::tDateTime when)
{
    return ProfileFile(OptionsFileName())
        .WriteString(kSection, QString::number(elementNo), FormatDate(when) + u' ' + FormatTime(when));
}

bool CleanConfigDates(const tElement& root)
{
    // Old values are gathered into a map before the section is erased. Then one key per current
    // device is written back with its old value, or an empty one, and devices gone from the tree
    // lose their entries. A repeated key keeps the value read last.
    return ProfileFile(OptionsFileName()).Update([&root](ProfileDocument& file) {
        QMap<QString, QString> old;
        const QStringList keys = file.Keys(kSection);
        const QStringList values = file.Values(kSection);
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
            old.insert(keys[i], values[i]);
        file.EraseSection(kSection);
        for (const tXmlTerm* device : devicesUnder(root)) {
            const QString key = QString::number(device->fId);
            file.SetValue(kSection, key, old.value(key));
        }
    });
}

void tConfigurationSend::Start(const QStringList& markedLines)
{
    QList<tDevice> devices;
    for (const QString& line : markedLines) {
        bool isNumber = false;
        // The first space-separated word is the element number. A line is dropped here when that
        // word is not a number, when the number is not in the tree, or when it names something
        // other than an XML terminal.
        const int32_t id = line.section(u' ', 0, 0, QString::SectionSkipEmpty).toInt(&isNumber);
        const tElement* element = isNumber && NetRoot() ? NetRoot()->FindById(id) : nullptr;
        if (const auto* device = dynamic_cast<const tXmlTerm*>(element))
            devices << tDevice{id, device->fDescr, device->fIpAddress, device->fName, device->fLevel, device->fIsdn};
    }
    fRunning = true;
    // Each run gets a fresh flag that its worker holds by shared pointer, so Cancel reaches the
    // current run and a later Start leaves an earlier worker's flag alone.
    fCancelled = std::make_shared<std::atomic<bool>>(false);
    QPointer<tConfigurationSend> self(this);
    // Options are read once, here on the main thread; the worker uses that copy and the tDevice
    // copies, never the tree.
    XmlBackend().Run([self, devices, cancelled = fCancelled, options = XmlOptions()](tXmlTransport& transport) {
        const auto onMain = [&self](const std::function<void(tConfigurationSend&)>& fn) {
            // The lambdas capture the loop's locals by reference. This works because
            // CallOnMainThread returns only after fn has run or has been given up.
            CallOnMainThread([&] {
                if (self)
                    fn(*self);
            });
        };
        // Cancellation is checked only before each device, so an upload already started runs to
        // its end, and finished is still emitted.
        for (int i = 0; i < devices.size() && !*cancelled; ++i) {
            const tDevice& device = devices[i];
            onMain([&](tConfigurationSend& send) { emit send.progress(i + 1, devices.size(), device.description); });
            const QByteArray document = BuiltConfiguration(options, {device.name, device.level, device.isdn});
            const QString failure =
                UploadConfiguration(transport, device.address, document, kUploadTimeoutSeconds, kUploadWaitSeconds);
            onMain([&](tConfigurationSend& send) { send.deviceDone(device, failure); });
        }
        onMain([](tConfigurationSend& send) {
            send.fRunning = false;
            emit send.finished();
        });
    });
}

void tConfigurationSend::Cancel()
{
    *fCancelled = true;
}

void tConfigurationSend::deviceDone(const tDevice& device, const QString& failure)
{
    // The element is looked up again because the tree may have changed during the upload. If it is
    // gone, nothing is logged, but the date is still written and sent still emitted.
    const tElement* element = NetRoot() ? NetRoot()->FindById(device.id) : nullptr;
    const auto log = [&](LogLevel level, const QString& text) {
        if (element)
            element->LogEvent(level, device.id, text);
    };
    if (failure.isEmpty()) {
        log(LogLevel::Summary, Msg("SendSetOk"));
        WriteConfigDate(device.id, platform::Clock::Now());
    } else {
        log(LogLevel::Error, failure);
    }
    emit sent(device.id, failure.isEmpty());
}

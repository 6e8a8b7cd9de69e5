#pragma once

#include "platform/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

class tElement;

// The bulk configuration send: the list of XML devices with the date each
// last received its configuration (section [ConfigDate] of the options
// file), its sorting and searching, and the uploads themselves.

// "%5d    %-40.40s %-20.20s": number in columns 1-5, description in 10-49,
// date from 51 on.
QString SendListLine(int32_t elementNo, const QString& description, const QString& date);
// One line per XML device directly under the root, in child order.
QStringList SendListLines(const tElement& root);

enum class tSendListColumn { Number = 0, Description = 1, Date = 2 };
// Lines compared byte-wise by the column's key; dates in time order, never
// sent (empty) first.
void SortSendList(QStringList& lines, tSendListColumn column);
// The first line from `from` on that contains text, without regard to case;
// -1 when none.
int FindInSendList(const QStringList& lines, const QString& text, int from);

// [ConfigDate]: "dd/mm/yyyy hh:mm:ss" under the device's number.
QString ConfigDateOf(int32_t elementNo);
bool WriteConfigDate(int32_t elementNo, platform::tDateTime when);
// "Pulisce": the section keeps the devices that exist now, with their old
// values (empty for a device without one), and nothing else.
bool CleanConfigDates(const tElement& root);

// Uploads the built configuration to the devices of the marked lines, one
// after the other, on a worker, so that the monitor goes on polling; the
// signals arrive on the main thread. A device that no longer exists is
// skipped without a word; a failure is logged and the next one follows.
class tConfigurationSend : public QObject {
    Q_OBJECT
public:
    // The marked lines, top to bottom; the device's number is the line's first word.
    void Start(const QStringList& markedLines);
    // The upload under way ends as it will; no other starts.
    void Cancel();
    bool Running() const { return fRunning; }

signals:
    // Device n (from 1) of total is being sent.
    void progress(int n, int total, const QString& description);
    // The device took the configuration (logged, dated), or why not (logged).
    void sent(int32_t elementNo, bool ok);
    void finished();

private:
    struct tDevice {
        int32_t id;
        QString description;
        QString address;
        QString name;
        int level;
        bool isdn;
    };
    void deviceDone(const tDevice& device, const QString& failure);

    std::shared_ptr<std::atomic<bool>> fCancelled = std::make_shared<std::atomic<bool>>(false);
    bool fRunning = false;
};

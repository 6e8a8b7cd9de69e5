#pragma once

#include "platform/clock.h"
#include "platform/message_result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class tElement;
struct tOptions;

// The XML client: what the monitor starts on its own with each XML terminal
// (state checks, date and time, daylight-saving change, queued files) and, on
// request of a channel client, program files. Each exchange runs on a worker
// of its own (xml_transport.h) while its element is busy (fBusy); a worker
// never touches an element, every change goes to the main thread.

// How long a state request waits for its reply, and the pause before the
// second attempt.
inline constexpr int kStateReplyMs = 4000;
inline constexpr int kSecondAttemptMs = 2000;

// The once-a-second rules for an XML terminal or a terminal of a converter,
// the first that applies winning: the start check, the daylight-saving
// change, the time, a queued file, the periodic check. Main thread.
void CheckSchedule(tElement& element, platform::tDateTime now);

// Each marks the element busy and starts its worker. Main thread.
void StartStatusCheck(tElement& element, bool periodic);
void StartTimeSend(tElement& element, bool legal);
void StartFileSend(tElement& element, const QString& path, const QString& remoteName);

// The command channel's "SENDFILE": sends the file of the folder "programs"
// to the XML terminal numbered elementNo (to its device, for a head) and,
// when the transfer ends, answers client with "SENDFILE", "0", "OK" or "KO"
// and the terminal's reply. An element that does not exist is answered
// "SENDFILE", its number, "KO" at once; one whose device is busy with
// another exchange "SENDFILE", "0", "KO" and why. Main thread.
void StartProgramSend(int32_t elementNo, const QString& fileName, tClientHandle client);

// Program end: the workers' calls on the main thread are given up and every
// exchange under way is cut short and waited for. Main thread.
void StopXmlClient();

class tXmlTransport;
// Uploads a configuration document, always enciphered with the terminals'
// built-in key, and waits at most waitSeconds for the terminal's reply:
// empty when the terminal took it, else the text of what went wrong.
QString UploadConfiguration(tXmlTransport& transport, const QString& address, const QByteArray& document,
                            int timeoutSeconds, int waitSeconds);

// The date and time as the terminals take them: "yymmddhhmmss".
QByteArray TimeText(platform::tDateTime now);
// The daylight-saving change of the options: change day's month and day,
// change time, year, the day again, new time, "00".
QByteArray LegalText(const tOptions& options);
// The name a queued file has on the terminal.
QString RemoteFileName(const tElement& element);
// What a multi-head device's state reply says of its heads, by address:
// whether each works; nothing when the reply is too short to tell. The long
// form begins "S" and has a head's state at character 13 + address (counted
// from 1), "0", "1" and "2" meaning not working; the short form at 6 +
// address, "-", "0", "1", "2", "?" and "V" meaning not working. A head the
// reply has no character for is not working.
std::optional<std::vector<bool>> HeadsWorking(const QByteArray& reply, const std::vector<int>& addresses);

// The terminal's reply to an upload says it took it: rc 1 for files and
// programs, 170 or 171 for configurations.
bool UploadAccepted(const QByteArray& reply, bool configuration);

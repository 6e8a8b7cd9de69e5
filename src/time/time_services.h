#pragma once

#include "config/options.h"
#include "platform/clock.h"

// Time and daylight-saving dispatch: the terminals' clocks follow the PC, and
// they learn of the next daylight-saving change in advance. Nothing here talks
// to a terminal: requests are marked on the whole tree through the root and
// every terminal carries them out at its next contact.
//
// The options of section "TimeSection" (Options()) hold the settings.

// What automatic sending remembers between ticks: the minute of the last
// sending (mode 2) and whether mode 1 has sent in the minute of its setting.
struct tTimeSending {
    int lastSendMinute = 0;
    bool sentThisMinute = true;
};
tTimeSending& TimeSending();
// The main window was created: the last sending is now, mode 1 waits for its minute.
void ResetTimeSending();
// The time went to the terminals now.
void MarkTimeSent();

// The default daylight-saving change: the last Sunday of March (spring,
// 02:00 -> 03:00) or of October (autumn, 03:00 -> 02:00) that follows from
// today's month. In late March or late October the day may lie before today.
// Its times are DefaultLegalTime/DefaultLegalNewTime of the options.
platform::tDateTime DefaultLegalDay();

// A change is pending and its day has come (or passed).
bool LegalChangeDue();

// Set the computer's date keeping the time of day, or its time keeping the
// date. False when the fields make no date or time, or when the computer
// refused the change (no privilege), its reason then in refusal. The time
// dialog goes on regardless; the radio clock reports the refusal.
bool SetPcDate(int year, int month, int day, QString* refusal = nullptr);
bool SetPcTime(int hour, int minute, int second, int msec, QString* refusal = nullptr);

// Once a second, from the main timer: records a daylight-saving change whose
// moment has come, then requests automatic time sending by the mode.
void TimeTick();
void CheckLegalChange();
void CheckTimeSending();

// What the time and daylight-saving commands do once their dialog has
// closed (confirmed or not). The command channel's daylight-saving command
// ends the same way.
void AfterTimeDialog(bool confirmed);
void AfterLegalDialog(bool confirmed);

// When the main window has been created: a pending change not yet due is
// announced to the terminals again.
void StartupLegalRequest();

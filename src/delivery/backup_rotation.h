#pragma once

#include <QString>

// Shows the recovery button exactly when the library's discard file exists.
void UpdateRecoverButton();

// Once "ValidityDays" days have passed since "LastDelete", the library's
// backup file takes the name with extension ".old" (replacing an older one)
// and today becomes "LastDelete". Nothing while either is 0.
void RotateBackupFile();

// The one-second tick's look at the library's "DeleteTime": every eleventh
// tick it compares the current hour and minute with it and, on a match,
// rotates the backup file and stays quiet for 66 ticks, past that minute.
class tBackupCheck {
public:
    void Tick();
    int Countdown() const { return fCountdown; }

private:
    int fCountdown = 0;
};

// The main window's check, one call per tick of its one-second timer.
void BackupCheckTick();

#pragma once

#include <QString>

#include <array>

struct tPasswordRecord;

// The rights of the protected commands, one bit each. The supervisor grants
// each of them to the manager and to the operator separately.
inline constexpr int kRightStructureEditing = 1;
inline constexpr int kRightRecovery = 2;
inline constexpr int kRightProgramTransmission = 4;
inline constexpr int kRightMonitorConfiguration = 8;
inline constexpr int kRightInterfaceConfiguration = 16;
inline constexpr int kRightTimeSetting = 32;
inline constexpr int kRightDaylightSaving = 64;
inline constexpr int kRightRadioClock = 128;
// The password and rights window: the supervisor's alone.
inline constexpr int kRightSupervisorOnly = -1;

// Every right a level can be granted, lowest bit first.
inline constexpr std::array<int, 8> kGrantableRights = {
    kRightStructureEditing,    kRightRecovery,       kRightProgramTransmission, kRightMonitorConfiguration,
    kRightInterfaceConfiguration, kRightTimeSetting, kRightDaylightSaving,      kRightRadioClock};

// Whether the typed password opens a command that needs the right: the
// supervisor's (or the universal password) opens every command, the manager's
// and the operator's the commands whose right their byte of Abilitations holds.
bool IsGranted(const tPasswordRecord& record, int right, const QString& typed);

// Asks for the password that grants the right Value (-1: supervisor only) and
// tells the operator "InvPass" when it does not. Without passwords nothing is
// asked. With passwords and nobody to type one (headless) the command is
// refused and the refusal logged. False when the operator cancelled or the
// command is refused; the command then does nothing.
bool RequireRight(int value);

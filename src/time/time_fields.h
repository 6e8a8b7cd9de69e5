#pragma once

#include <QString>

class InputField;

// The arrows of the time and daylight-saving dialogs. Each reads its field
// with the dialogs' own check (raising "InvData" or "InvTime" with the focus
// on the field) and returns the text the field shows next.

// One date moved by days.
QString StepDate(InputField& field, int days);
// A time moved by minutes on the minute of the day (23:59 + 1 is 00:00),
// the seconds set to 00.
QString StepMinute(InputField& field, int minutes);

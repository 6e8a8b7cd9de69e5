/*
 * Reads the switches /A, /Q, /L, /Sn, /Cfile and /Dfile into the shared Switches() record,
 * clearing the record first so each parse starts from nothing. A repeated switch shows its own
 * AlreadyDef message and stops the parse with false. Whichever of /C and /D comes first decides
 * ResultOrder, which the controller uses to pick the order of writing the summary and removing the
 * flag file. /C, /D and /Q are accepted only together with /S.
 */
#include "app/command_line.h"

#include "config/messages.h"
#include "platform/operator_service.h"

namespace {

// Only the letter is compared case-insensitively, so "/s12" and "/S12" both match when the letter
// is passed in upper case.
bool startsWithSwitch(const QString& parameter, QChar letter)
{
    return parameter.size() >= 2 && parameter[0] == u'/'
        && parameter[1].toUpper() == letter;
}

} // namespace

bool ParseCommandLine(const QStringList& parameters)
{
    CommandLineSwitches& s = Switches();
    s = CommandLineSwitches{};

    for (const QString& p : parameters) {
        if (p == QLatin1String("/a") || p == QLatin1String("/A")) {
            if (s.AutoStartSwitch) {
                ShowMsg("AAlreadyDef");
                return false;
            }
            s.AutoStartSwitch = true;
        } else if (p == QLatin1String("/q") || p == QLatin1String("/Q")) {
            if (s.QuitSwitch) {
                ShowMsg("QAlreadyDef");
                return false;
            }
            s.QuitSwitch = true;
        } else if (p == QLatin1String("/l") || p == QLatin1String("/L")) {
            if (s.LogSwitch) {
                ShowMsg("LAlreadyDef");
                return false;
            }
            s.LogSwitch = true;
        } else if (startsWithSwitch(p, u'S')) {
            if (s.SinglePassLimit != 0) {
                ShowMsg("SAlreadyDef");
                return false;
            }
            bool ok = false;
            // "/S12" gives 12. "/S" fails the conversion, and "/S2" is out of range; both are
            // rejected.
            const int limit = p.mid(2).toInt(&ok);
            // A scheduler that passed a wrong limit must learn which one.
            if (!ok || limit < 3 || limit > 99) {
                Operator().ShowMessage(MsgFormat("ParamInvalid", {p}));
                return false;
            }
            s.SinglePassLimit = limit;
        } else if (startsWithSwitch(p, u'C')) {
            if (!s.SummaryFile.isEmpty()) {
                ShowMsg("CAlreadyDef");
                return false;
            }
            s.SummaryFile = p.mid(2);
            // The first of /C and /D fixes the order: "/Cx /Dy" gives 1, "/Dy /Cx" gives 2.
            if (s.ResultOrder == 0)
                s.ResultOrder = 1;
        } else if (startsWithSwitch(p, u'D')) {
            if (!s.FlagFile.isEmpty()) {
                ShowMsg("DAlreadyDef");
                return false;
            }
            s.FlagFile = p.mid(2);
            if (s.ResultOrder == 0)
                s.ResultOrder = 2;
        } else {
            // Anything else, including a word with no slash, is named in the message.
            Operator().ShowMessage(MsgFormat("ParamInvalid", {p}));
            return false;
        }
    }

    // Any result file or the quit switch needs a single-pass limit.
    const bool needsSinglePass = !s.SummaryFile.isEmpty() || !s.FlagFile.isEmpty() || s.QuitSwitch;
    if (needsSinglePass && s.SinglePassLimit == 0) {
        ShowMsg("Reqs");
        return false;
    }
    return true;
}

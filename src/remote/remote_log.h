#pragma once

#include <QLoggingCategory>

// Developer traces of the remote lines; never part of the event log.
Q_DECLARE_LOGGING_CATEGORY(lcModem)

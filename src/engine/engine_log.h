#pragma once

#include <QLoggingCategory>

// Developer traces of the acquisition engine; never part of the event log.
Q_DECLARE_LOGGING_CATEGORY(lcTask)
Q_DECLARE_LOGGING_CATEGORY(lcComm)

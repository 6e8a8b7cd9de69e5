/*
 * Defines the modem trace category, enabled from info level upward by default.
 */
#include "remote/remote_log.h"

Q_LOGGING_CATEGORY(lcModem, "quorvin.remote.modem", QtInfoMsg)

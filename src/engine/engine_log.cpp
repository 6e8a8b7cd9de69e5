/*
 * Defines the engine's two logging categories, each shown from info messages upward by default.
 */
#include "engine/engine_log.h"

Q_LOGGING_CATEGORY(lcTask, "quorvin.engine.task", QtInfoMsg)
Q_LOGGING_CATEGORY(lcComm, "quorvin.engine.comm", QtInfoMsg)

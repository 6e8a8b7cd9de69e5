#include "engine/engine_log.h"

Q_LOGGING_CATEGORY(lcTask, "quorvin.engine.task")
Q_LOGGING_CATEGORY(lcComm, "quorvin.engine.comm")

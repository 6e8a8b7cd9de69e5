#pragma once

#include "status/status_server.h"

#include <QString>

#include <functional>
#include <memory>

// Starts the status page the options ask for, reading the installation, the
// installed delivery counters and the forwarder's spool file at each request;
// acquisition names the acquisition state (idle, running, stopping). None
// when the port is empty, or when the page cannot listen (logged).
std::unique_ptr<tStatusServer> StartStatusPage(std::function<QString()> acquisition);

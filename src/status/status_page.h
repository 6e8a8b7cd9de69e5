#pragma once

#include <QByteArray>

// The status page: one self-contained HTML document (no outside scripts,
// fonts or pictures) that draws itself from /status.json and reads it again
// every few seconds. Its texts come from the catalogue.
QByteArray StatusPage();

#pragma once

#include "arguments.h"
#include "exitstatus.h"
#include "replaycommand.h"
#include "sendcommand.h"
#include "simulatecommand.h"

#include <QByteArrayList>

#include <cstdio>

namespace hostcli {

// Runs one kavro-host command line (without the program name), given as the raw argument bytes;
// writes results to out and diagnostics to err. Returns the exit status.
int run(const QByteArrayList &arguments, std::FILE *in, std::FILE *out, std::FILE *err);

} // namespace hostcli

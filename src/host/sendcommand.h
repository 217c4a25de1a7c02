#pragma once

#include "arguments.h"

#include <QByteArray>

namespace hostcli {

// "kavro-host send": one packet to a program, its result printed.
const Command &sendCommand();
// "kavro-host post": a private window message to a program, its result printed.
const Command &postCommand();

// "init", "data", "parameter", "save" or a number from 0 to 4294967295.
quint32 parsePacketType(const QByteArray &text);
// "hide-all", "checking-off", "checking-on" or a number from 0 to 4294967295.
quint32 parseMessage(const QByteArray &text);

} // namespace hostcli

#pragma once

#include "arguments.h"

namespace hostcli {

// "kavro-host stream": each line of standard input sent as it comes.
const Command &streamCommand();

} // namespace hostcli

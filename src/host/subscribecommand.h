#pragma once

#include "arguments.h"

namespace hostcli {

// "kavro-host subscribe URL": feeds the programs with a drive read from a broker.
const Command &subscribeCommand();

} // namespace hostcli

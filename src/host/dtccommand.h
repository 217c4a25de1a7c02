#pragma once

#include "arguments.h"

namespace hostcli {

// "kavro-host dtc": the check-engine light, trouble codes, freeze frames, readiness and vehicle
// information of a car through an ELM327 adapter; clears the codes when asked to.
const Command &dtcCommand();

} // namespace hostcli

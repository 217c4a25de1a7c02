#pragma once

#include "commandline.h"

#include <cstdio>

namespace hostcli {

const CommandDefinition &dtcDefinition();

// "kavro-host dtc ...": the check-engine light, trouble codes, freeze frames, readiness and
// vehicle information of a car through an ELM327 adapter; clears the codes when asked to.
int dtcCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out, std::FILE *err);

} // namespace hostcli

#pragma once

namespace hostcli {

// Exit statuses of kavro-host.
enum ExitCode {
    ExitAnswered = 0,
    ExitNotCleared = 1,
    ExitUsage = 2,
    ExitNotRunning = 3,
    ExitNoAnswer = 4,
    ExitAdapter = 5,
    ExitNothingRead = 6,
};

} // namespace hostcli

#pragma once

#include "options.h"

#include <QStringList>

#include <optional>

// The adapter's options from command-line arguments, on TCP and without delays unless the
// arguments say otherwise; none, with the reason in error, for arguments it refuses.
inline std::optional<elm327::AdapterOptions> optionsFor(const QStringList &arguments,
                                                        QString *error)
{
    const auto line = elm327::parseCommandLine(
        QStringList{"elm327-emu", "--tcp", "0", "--delay", "0"} + arguments, error);
    return line ? std::optional(line->adapter) : std::nullopt;
}

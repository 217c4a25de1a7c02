#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace hostlink {

// The display programs a host can talk to.
enum class Program { PidGrid, Visual };

// "pidgrid" or "visual": the name used on the command line and in the endpoint's file name.
QString programName(Program program);
std::optional<Program> programFromName(QStringView name);

class EndpointError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The user's private directory for endpoints: $XDG_RUNTIME_DIR/kavrogauges, or kavrogauges in
// the user's cache directory ($XDG_CACHE_HOME, else ~/.cache) when XDG_RUNTIME_DIR is unset.
// Created with mode 0700 when missing; refused unless it is a real directory owned by this user
// that no one else can enter.
QString runtimeDirectory();

// Path of a program's socket in the runtime directory.
QString endpointPath(Program program);

// Whether the process at the other end of a connected local socket runs as this user.
// Throws EndpointError, naming the path, when it does not or cannot be told.
void checkPeerIsThisUser(int fd, const QString &path);

} // namespace hostlink

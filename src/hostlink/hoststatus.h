#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QCommandLineParser;
class QTime;

#include <optional>

namespace hostlink {

// What a host tells a display program of its state with the status message: whether values
// are coming, after how long a value that is not renewed counts as old, and the state in a
// short text for the user. Its payload is "STATE;STALE;TEXT": STATE "live" or "stopped", STALE
// whole seconds (0 for never), TEXT the rest, in the host's 8-bit encoding.
struct HostStatus
{
    enum class State { Live, Stopped };

    static constexpr int MaxStaleSeconds = 3600;

    State state = State::Live;
    int staleAfterSeconds = 0;
    QByteArray text;

    // Gives none for a payload of another form, a STALE out of range or an unknown STATE.
    static std::optional<HostStatus> parse(QByteArrayView payload);
    // A stale time as the payload and the programs' --stale-after write it: whole seconds from
    // 0 to MaxStaleSeconds, digits only.
    static std::optional<int> parseStaleSeconds(QByteArrayView text);
    // The payload; a text that would make it longer than a message may carry is shortened.
    QByteArray encode() const;
    // The status line of a program: the text, and the time it came.
    QString line(QTime at) const;

    bool operator==(const HostStatus &) const = default;
};

// A display program's --stale-after SECONDS, added to its options with what it does there.
// After the options are read, staleAfterSeconds gives its value, none when it is not given, and
// throws std::invalid_argument, with the text to show, for a value out of range.
void addStaleAfterOption(QCommandLineParser &options, const QString &description);
std::optional<int> staleAfterSeconds(const QCommandLineParser &options);

} // namespace hostlink

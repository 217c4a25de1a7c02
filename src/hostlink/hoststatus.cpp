/*
 * Reads and writes the host's status payload and the --stale-after option, and turns a status into
 * a line for the user. parse splits the payload at its first two semicolons, so TEXT may hold more
 * of them. The state word must match exactly, and STALE goes through parseStaleSeconds, the same
 * check that staleAfterSeconds applies to the command line. encode clamps the number into that
 * range, so the number it writes always passes that check.
 */
#include "hoststatus.h"

#include "fields.h"
#include "frame.h"

#include <QCommandLineParser>
#include <QTime>

#include <stdexcept>
#include <string>

namespace hostlink {

namespace {

constexpr QByteArrayView LiveWord = "live";
constexpr QByteArrayView StoppedWord = "stopped";

} // namespace

std::optional<HostStatus> HostStatus::parse(QByteArrayView payload)
{
    const qsizetype first = payload.indexOf(';');
    if (first < 0)
        return std::nullopt;
    // This is searched for in the part after the first ';', so it is an offset into that part. For
    // "live;30;ok", first is 4 and second is 2, so STALE is the 2 bytes from 5 and TEXT starts at
    // 4 + 1 + 2 + 1 = 8.
    const qsizetype second = payload.sliced(first + 1).indexOf(';');
    if (second < 0)
        return std::nullopt;

    HostStatus status;
    const QByteArrayView state = payload.first(first);
    if (state == LiveWord)
        status.state = State::Live;
    else if (state == StoppedWord)
        status.state = State::Stopped;
    else
        return std::nullopt;

    const auto seconds = parseStaleSeconds(payload.sliced(first + 1, second));
    if (!seconds)
        return std::nullopt;
    status.staleAfterSeconds = *seconds;
    status.text = payload.sliced(first + 1 + second + 1).toByteArray();
    return status;
}

std::optional<int> HostStatus::parseStaleSeconds(QByteArrayView text)
{
    // No sign, no blanks, no more digits than the limit has.
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    // The limit of four digits keeps this sum below 10000, so it cannot overflow. Leading zeros
    // are allowed: "0030" gives 30.
    int seconds = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        seconds = seconds * 10 + (digit - '0');
    }
    if (seconds > MaxStaleSeconds)
        return std::nullopt;
    return seconds;
}

QByteArray HostStatus::encode() const
{
    QByteArray payload = (state == State::Live ? LiveWord : StoppedWord).toByteArray();
    payload += ';' + QByteArray::number(qBound(0, staleAfterSeconds, MaxStaleSeconds)) + ';';
    // Only the text is cut. When the prefix alone already reaches the limit, qMax makes the text
    // empty.
    payload += QByteArrayView(text).first(
        qMin(text.size(), qMax<qsizetype>(0, MaxMessagePayload - payload.size())));
    return payload;
}

void addStaleAfterOption(QCommandLineParser &options, const QString &description)
{
    options.addOption({QStringLiteral("stale-after"), description, QStringLiteral("SECONDS")});
}

std::optional<int> staleAfterSeconds(const QCommandLineParser &options)
{
    const QString name = QStringLiteral("stale-after");
    if (!options.isSet(name))
        return std::nullopt;
    const auto seconds = HostStatus::parseStaleSeconds(options.value(name).toLatin1());
    if (!seconds)
        throw std::invalid_argument("--stale-after takes whole seconds from 0 to " +
                                    std::to_string(HostStatus::MaxStaleSeconds));
    return seconds;
}

QString HostStatus::line(QTime at) const
{
    return hosttext::displayText(text) + QStringLiteral(" (") +
           at.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(')');
}

} // namespace hostlink

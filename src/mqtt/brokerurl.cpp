/*
 * Parses broker URLs of the form mqtt[s]://[user@]host[:port]/prefix into a BrokerUrl and writes
 * them back in a normal form. Parsing peels off the scheme first. It then splits the authority
 * from the topic prefix at the first slash and the user at the last '@'. Last it reads either a
 * bracketed IPv6 literal or a plain host, each with an optional port. Every rejection throws
 * SetupError with a message written for the command line.
 */
#include "brokerurl.h"

#include "messagetext.h"

#include <QByteArrayList>

namespace mqtt {

namespace {

// Used when the URL names no port.
constexpr int PlainPort = 1883;
constexpr int TlsPort = 8883;

std::string quoted(QByteArrayView text)
{
    return hosttext::quoted(text).toStdString();
}

// ASCII letters, digits, '-', '.' and '_' only, so host names and IPv4 addresses pass and any
// other byte fails.
bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// Wildcards would make a subscriber read other drives' topics, and a publisher's topics invalid.
void checkPrefix(QByteArrayView prefix)
{
    if (prefix.isEmpty())
        throw SetupError("the broker URL needs a topic prefix after the host, like "
                         "mqtt://broker.local/kavro/car1");
    // The parser has already chopped trailing slashes, so an empty level here comes from "//"
    // inside the prefix or a leading '/'.
    for (const QByteArray &level : prefix.toByteArray().split('/')) {
        if (level.isEmpty())
            throw SetupError("the topic prefix " + quoted(prefix) + " has an empty level (//)");
    }
    for (const char c : prefix) {
        if (c == '+' || c == '#')
            throw SetupError("the topic prefix " + quoted(prefix) +
                             " holds a wildcard (+ or #): name one drive's topics");
        // Bytes below 32 and DEL are refused; bytes above 127 pass.
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            throw SetupError("the topic prefix holds a control character");
    }
}

} // namespace

QByteArray BrokerUrl::text() const
{
    QByteArray text = tls ? "mqtts://" : "mqtt://";
    if (!user.isEmpty())
        text += user + '@';
    text += host.contains(':') ? '[' + host + ']' : host;
    return text + ':' + QByteArray::number(port) + '/' + prefix;
}

bool BrokerUrl::isLocal() const
{
    // Compares the text only: another name that resolves to this computer counts as remote.
    return host == "localhost" || host == "::1" || host.startsWith("127.");
}

BrokerUrl parseBrokerUrl(QByteArrayView url)
{
    BrokerUrl parsed;
    QByteArrayView rest = url;
    if (rest.startsWith("mqtt://")) {
        rest = rest.sliced(7);
    } else if (rest.startsWith("mqtts://")) {
        parsed.tls = true;
        rest = rest.sliced(8);
    } else {
        throw SetupError("the broker URL begins with mqtt:// or mqtts://, not " + quoted(url));
    }
    // The first '/' ends the authority, so the prefix can hold further slashes.
    const qsizetype slash = rest.indexOf('/');
    QByteArrayView authority = slash < 0 ? rest : rest.first(slash);
    QByteArrayView prefix = slash < 0 ? QByteArrayView() : rest.sliced(slash + 1);
    while (prefix.endsWith('/'))
        prefix.chop(1);

    // Split at the last '@', so an '@' inside the user name stays part of it.
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0) {
        parsed.user = authority.first(at).toByteArray();
        authority = authority.sliced(at + 1);
        if (parsed.user.contains(':'))
            throw SetupError("the broker URL holds a password, where anyone can read it with ps: "
                             "give it with --password-file FILE or KAVRO_MQTT_PASSWORD");
        if (parsed.user.isEmpty())
            throw SetupError("the broker URL has an empty user name before '@'");
    }

    QByteArrayView port;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            throw SetupError("the broker URL opens an IPv6 address with '[' but never closes it");
        // e.g. [::1]:1884 gives host ::1 and port text 1884.
        parsed.host = authority.sliced(1, close - 1).toByteArray();
        const QByteArrayView after = authority.sliced(close + 1);
        if (!after.isEmpty() && !after.startsWith(':'))
            throw SetupError("the broker URL has " + quoted(after) + " after its IPv6 address");
        if (!after.isEmpty())
            port = after.sliced(1);
        for (const char c : parsed.host) {
            if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                  (c >= 'A' && c <= 'F')))
                throw SetupError(quoted(parsed.host) + " is not an IPv6 address");
        }
    } else {
        const qsizetype colon = authority.indexOf(':');
        parsed.host = (colon < 0 ? authority : authority.first(colon)).toByteArray();
        if (colon >= 0)
            port = authority.sliced(colon + 1);
        for (const char c : parsed.host) {
            if (!isHostCharacter(c))
                throw SetupError(quoted(parsed.host) + " is not a host name or address");
        }
    }
    if (parsed.host.isEmpty())
        throw SetupError("the broker URL needs a host, like mqtt://localhost/kavro/car1");

    parsed.port = parsed.tls ? TlsPort : PlainPort;
    // A bare trailing ':' is checked too, so "host:" fails as an empty port instead of taking the
    // default.
    if (authority.endsWith(':') || !port.isEmpty()) {
        bool ok = false;
        parsed.port = port.toInt(&ok);
        // !ok is tested first, so an empty port never reaches front(). The leading-digit test
        // refuses a sign that toInt would accept.
        if (!ok || parsed.port < 1 || parsed.port > 65535 || port.front() < '0' ||
            port.front() > '9')
            throw SetupError("the broker's port is a number from 1 to 65535, not " + quoted(port));
    }
    checkPrefix(prefix);
    parsed.prefix = prefix.toByteArray();
    return parsed;
}

} // namespace mqtt

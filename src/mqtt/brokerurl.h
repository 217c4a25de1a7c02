#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <stdexcept>

namespace mqtt {

// A broker address or a connection setting that cannot be used; the text says why, in the terms
// of the command line.
class SetupError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// mqtt://[user@]host[:port]/prefix or mqtts://...: where a drive is published and read.
struct BrokerUrl
{
    bool tls = false;
    QByteArray user;
    QByteArray host;
    int port = 0;
    QByteArray prefix; // the topic prefix, without a slash at either end

    // The URL again, in its normal form (port always given).
    QByteArray text() const;
    // The broker runs on this computer: a plain password never leaves it.
    bool isLocal() const;
    QByteArray topic(QByteArrayView leaf) const { return prefix + '/' + leaf.toByteArray(); }
};

// Throws SetupError.
BrokerUrl parseBrokerUrl(QByteArrayView url);

} // namespace mqtt

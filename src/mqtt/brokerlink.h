#pragma once

#include "brokerurl.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace mqtt {

struct Message
{
    QByteArray topic;
    QByteArray payload;
    int qos = 0;
    bool retain = false;
};

struct LinkSettings
{
    BrokerUrl url;
    QByteArray caFile;   // empty: the system's CA store
    QByteArray certFile; // a client certificate, with its key
    QByteArray keyFile;
    std::optional<QByteArray> password;
    bool allowPlainPassword = false; // a password over plain MQTT to another computer
    QByteArray clientId;
    std::optional<Message> will;
    QList<QByteArray> subscriptions; // taken with QoS 1 at every connection
    int inFlightLimit = 256;         // messages handed to the library and not yet written
    int holdLimit = 256;             // messages waiting behind those
    int inboxLimit = 1024;           // received messages not yet taken
};

struct LinkEvent
{
    enum class Kind { Connected, Refused, Lost, Received };
    Kind kind = Kind::Received;
    QByteArray reason; // Refused, Lost: why, as the library or the system puts it
    Message message;   // Received
};

struct LinkCounts
{
    qint64 sent = 0;     // handed to the network
    qint64 dropped = 0;  // not sent: no connection, or the link was behind and newer values came
    qint64 received = 0; // taken by the owner
    qint64 receivedDropped = 0; // QoS 0 messages dropped because the owner fell behind
    qint64 connections = 0;
    qint64 losses = 0;
};

// One connection to a broker, kept by a thread of its own: connecting, reconnecting with
// backoff, and the network all happen there, so that the caller never waits for the network.
// What is posted is sent at once when the link keeps up, held in a bounded queue when it falls
// behind (the oldest dropped, counted), and dropped while there is no connection.
class BrokerLink
{
public:
    static constexpr std::chrono::milliseconds FirstRetry{500};
    static constexpr std::chrono::seconds LastRetry{30};

    // Throws SetupError when the settings cannot be used (a file missing, a password that would
    // go in the clear to another computer).
    explicit BrokerLink(LinkSettings settings);
    ~BrokerLink();
    BrokerLink(const BrokerLink &) = delete;
    BrokerLink &operator=(const BrokerLink &) = delete;

    // Sent now when connected, and again first thing after every reconnection; a later message
    // on the same topic replaces it.
    void keep(Message message);
    // Sent once. A replaceable message that waits in the queue is overwritten by a newer one on
    // its topic rather than queued behind it.
    void post(Message message, bool replaceable = false);

    // Readable while events wait to be taken.
    int eventDescriptor() const;
    std::vector<LinkEvent> takeEvents();
    LinkCounts counts() const;
    bool connected() const;

    // Sends what waits, then the farewell (a goodbye on a kept topic, in place of the will), and
    // disconnects: all within the limit. Further calls do nothing.
    void close(const std::optional<Message> &farewell, std::chrono::milliseconds limit);

    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace mqtt

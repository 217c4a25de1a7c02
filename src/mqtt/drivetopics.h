#pragma once

#include "brokerlink.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <chrono>
#include <optional>
#include <vector>

namespace mqtt {

// The topic level of a PID: its key without the percent signs, with the characters a topic
// level cannot hold (/ + #) made '_'. "%RPM%" -> "RPM".
QByteArray pidLevel(QByteArrayView key);

// Bytes as a message quotes them: at most 40, control and 8-bit bytes as \xNN, "..." after a
// cut.
QByteArray shownBytes(QByteArrayView bytes);

struct AnnouncedPid
{
    QByteArray key;
    QByteArray description;
};

// The PIDs of an INIT text, or nothing when it is not one the programs can take: a count
// from 0 to 80 followed by that many triples whose Ids are integers.
std::optional<QList<AnnouncedPid>> readInit(QByteArrayView text);

// A DATA text's items with their values rewritten for another decimal separator; nothing when
// an item has no comma or a value is not a finite number written with from.
std::optional<QByteArray> convertData(QByteArrayView text, char from, char to);

// Publishes a drive: the INIT retained on <prefix>/init, the DATA text on <prefix>/data with
// decimal points, each PID's latest value retained on <prefix>/pid/<KEY> (at most every
// ValueInterval, so that a fast drive does not multiply the broker's load by its PIDs), and the
// publisher's state on <prefix>/status (online, and offline by its will or its goodbye), the
// host's own state, as the programs' status message carries it, retained on <prefix>/state. With
// Home Assistant discovery, a sensor configuration per PID.
class DrivePublisher
{
public:
    static constexpr std::chrono::milliseconds ValueInterval{100};

    DrivePublisher(LinkSettings link, bool haDiscovery, char decimalSeparator);

    void announce(const QByteArray &initText);
    void deliver(const QByteArray &dataText);
    // The host's state: the payload of the programs' status message ("stopped;0;ignition off?").
    void state(const QByteArray &payload);
    // Lines for standard error about the broker, since the last call.
    QByteArrayList takeNotices();
    // "mqtt://host:1883/kavro/car: 401 sent, 0 dropped"
    QByteArray summary() const;
    // Says offline and disconnects, waiting at most two seconds for what is queued.
    void finish();

private:
    void publishValues();

    BrokerLink link_;
    BrokerUrl url_;
    bool haDiscovery_;
    std::chrono::steady_clock::time_point valuesSent_{};
    QList<std::pair<QByteArray, QByteArray>> values_; // PID level and value, not yet published
    char separator_;
    QByteArray driveId_;
    qint64 packets_ = 0;
    bool everConnected_ = false;
    QByteArray summaryText_;
    QList<QByteArray> discovered_;
};

// Reads a drive from the broker: what the local programs are to get, in order, and what to tell.
class DriveSubscriber
{
public:
    struct Step
    {
        // State: a status message's payload for the programs, the publisher's or one made here
        // when the publisher goes offline.
        enum class Kind { Announce, Deliver, State, Notice };
        Kind kind;
        QByteArray text;
    };

    DriveSubscriber(LinkSettings link, char decimalSeparator);

    int eventDescriptor() const { return link_.eventDescriptor(); }
    std::vector<Step> takeSteps();
    QByteArray summary() const;
    void finish();

    // A state longer than the programs' status message takes is malformed.
    static constexpr qsizetype MostState = 256;

private:
    void received(const Message &message, std::vector<Step> &steps);
    void malformed(const Message &message, const char *why, std::vector<Step> &steps);

    BrokerLink link_;
    BrokerUrl url_;
    char separator_;
    QByteArray init_;
    bool everConnected_ = false;
    std::optional<bool> publisherOnline_;
    QByteArray driveId_;
    qint64 packets_ = 0;
    qint64 skipped_ = 0;
};

} // namespace mqtt

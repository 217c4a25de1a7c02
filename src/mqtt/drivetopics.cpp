/*
 * Connects the program's INIT and DATA texts to MQTT topics under the URL's prefix. DrivePublisher
 * keeps drive, status, init and state as retained messages and sets a will that turns status
 * offline. It posts each DATA packet whole, and at most once per ValueInterval each PID's latest
 * value on a replaceable topic of its own. It can also keep discovery configs built from the INIT.
 * DriveSubscriber subscribes to those five topics and turns what arrives into Steps for its owner,
 * converting decimal separators and skipping malformed messages with a notice. Both turn link
 * events into readable notices.
 */
#include "drivetopics.h"

#include "conversions.h"
#include "fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace mqtt {

namespace {

// FinishLimit bounds how long finish spends on sending what waits, the farewell and the
// disconnection.
constexpr int MostPids = 80;                // the grid program's table
constexpr qsizetype MostText = 1024 * 1024; // what the local link carries
constexpr std::chrono::seconds FinishLimit{2};

// e.g. counted(1, "packet") is "1 packet" and counted(3, "packet") is "3 packets".
QByteArray counted(qint64 count, const char *noun)
{
    return QByteArray::number(count) + ' ' + noun + (count == 1 ? "" : "s");
}

// The publisher's will and farewell and the subscriber's check use the same bytes.
QByteArray onlineText()
{
    return "online";
}

QByteArray offlineText()
{
    return "offline";
}

// This run of this program on this computer.
QByteArray thisDrive()
{
    // Zeroed, and the call gets one byte less than the buffer, so a truncated name still ends in a
    // terminator.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // Host, process id and wall-clock milliseconds, so two runs on one computer differ. A
    // subscriber compares this value to notice a second or a new drive.
    return QByteArray(host) + '/' + QByteArray::number(::getpid()) + '/' +
           QByteArray::number(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
}

// "; never connected", "; connection lost twice", or nothing.
QByteArray connectionSummary(const LinkCounts &counts)
{
    if (counts.connections == 0)
        return "; never connected";
    if (counts.losses == 0)
        return {};
    return "; connection lost " +
           (counts.losses == 1 ? QByteArray("once") : QByteArray::number(counts.losses) + " times");
}

// What the owner tells about its connection: only the changes.
std::optional<QByteArray> linkNotice(const LinkEvent &event, const BrokerUrl &url,
                                     bool &everConnected)
{
    // everConnected decides between "is back" and "connected to", and between "lost" and "cannot
    // reach"; a Received event gives no notice.
    const QByteArray where = "the broker at " + url.text();
    switch (event.kind) {
    case LinkEvent::Kind::Connected: {
        const bool again = everConnected;
        everConnected = true;
        return again ? where + " is back" : "connected to " + where;
    }
    case LinkEvent::Kind::Refused:
        return where + " refused the connection: " + event.reason;
    case LinkEvent::Kind::Lost:
        return (everConnected ? "lost " + where : "cannot reach " + where) + " (" + event.reason +
               "); trying again, less often the longer it lasts (at most every 30 s)";
    case LinkEvent::Kind::Received:
        break;
    }
    return std::nullopt;
}

// Home Assistant's unit for the unit word that ends a description.
QByteArray unitOf(const QByteArray &description)
{
    static const QList<std::pair<QByteArray, QByteArray>> units{
        {"MPH", "mph"},     {"KPH", "km/h"}, {"km/h", "km/h"}, {"RPM", "rpm"}, {"Hz", "Hz"},
        {"deg", "°"},       {"V", "V"},      {"mV", "mV"},     {"%", "%"},     {"F", "°F"},
        {"C", "°C"},        {"kPa", "kPa"},  {"psi", "psi"},   {"ms", "ms"},   {"mi", "mi"},
        {"km", "km"},       {"g/s", "g/s"},  {"s", "s"},       {"min", "min"}, {"L/h", "L/h"},
        {"gal/h", "gal/h"}, {"AFR", ""},
    };
    // Only the last space-separated word counts. With no space, lastIndexOf gives -1 and the whole
    // text is taken. "Engine RPM" gives rpm, and "AFR" gives an empty unit, so the config gets
    // none.
    const QByteArray last = description.mid(description.lastIndexOf(' ') + 1);
    for (const auto &[word, unit] : units) {
        if (last == word)
            return unit;
    }
    return {};
}

// A topic level and an identifier Home Assistant accepts: letters, digits, '_' and '-'.
QByteArray identifier(QByteArrayView text)
{
    QByteArray id;
    for (const char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        // Every other byte, including '.', '/' and each byte of a multi-byte character, becomes
        // one '_'.
        id += plain ? c : '_';
    }
    return id;
}

} // namespace

// Strips one pair of enclosing '%' and replaces the topic separator and the wildcards, so "%RPM%"
// becomes "RPM" and "a/b+" becomes "a_b_".
QByteArray pidLevel(QByteArrayView key)
{
    QByteArrayView inner = key;
    if (inner.size() >= 2 && inner.front() == '%' && inner.back() == '%')
        inner = inner.sliced(1, inner.size() - 2);
    QByteArray level = inner.toByteArray();
    level.replace('/', '_').replace('+', '_').replace('#', '_');
    return level;
}

// At most 40 bytes. Control bytes, non-ASCII bytes and the backslash are written as \xNN, so
// binary data prints on one readable line; "..." marks a cut.
QByteArray shownBytes(QByteArrayView bytes)
{
    constexpr qsizetype Shown = 40;
    QByteArray text;
    for (const char c : bytes.first(std::min(bytes.size(), Shown))) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code >= 127 || c == '\\')
            text += "\\x" + QByteArray::number(code, 16).rightJustified(2, '0');
        else
            text += c;
    }
    return "'" + text + (bytes.size() > Shown ? "...'" : "'");
}

// Expects "count;" followed by at least 3×count fields, each PID being a key, a description and an
// integer. It gives nullopt on any deviation: no ';', text over 1 MiB, a NUL byte, a count outside
// 0..80, an empty key or a non-integer third field. Fields beyond 3×count are ignored.
std::optional<QList<AnnouncedPid>> readInit(QByteArrayView text)
{
    const qsizetype semicolon = text.indexOf(';');
    if (semicolon < 0 || text.size() > MostText || text.contains('\0'))
        return std::nullopt;
    int count = 0;
    try {
        count = hosttext::StrToInt(hosttext::Trim(text.first(semicolon)));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const QByteArrayList fields = hosttext::SplitDelimited(text.sliced(semicolon + 1));
    if (count < 0 || count > MostPids || fields.size() < 3 * qsizetype(count))
        return std::nullopt;
    QList<AnnouncedPid> pids;
    for (int k = 0; k < count; ++k) {
        try {
            hosttext::StrToInt(fields[3 * k + 2]);
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (fields[3 * k].isEmpty())
            return std::nullopt;
        pids.append({fields[3 * k], fields[3 * k + 1]});
    }
    return pids;
}

// Rewrites the number in each "key,value;" item from one decimal separator to another. With from
// ',' and to '.', "%T%,21,5;" splits at its first comma and becomes "%T%,21.5;". It refuses empty
// text, text not ending in ';', an item with no key before its comma, and a value that does not
// parse or is not finite.
std::optional<QByteArray> convertData(QByteArrayView text, char from, char to)
{
    if (text.isEmpty() || text.size() > MostText || !text.endsWith(';'))
        return std::nullopt;
    QByteArray converted;
    converted.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        // Always found, because the text ends with ';'.
        const qsizetype end = text.indexOf(';', start);
        const QByteArrayView item = text.sliced(start, end - start);
        const qsizetype comma = item.indexOf(',');
        if (comma <= 0)
            return std::nullopt;
        double value = 0;
        try {
            value = hosttext::StrToFloat(item.sliced(comma + 1), from);
        } catch (const std::exception &) {
            return std::nullopt;
        }
        if (!std::isfinite(value))
            return std::nullopt;
        converted += item.first(comma + 1);
        converted += hosttext::FloatToStr(value, to);
        converted += ';';
        start = end + 1;
    }
    return converted;
}

// The will is set in the member initialiser, so the link is created with it: if the connection
// dies before finish, the broker publishes offline on status.
DrivePublisher::DrivePublisher(LinkSettings link, bool haDiscovery, char decimalSeparator)
    : link_([&] {
          link.will = Message{link.url.topic("status"), offlineText(), 1, true};
          return link;
      }()),
      url_(link.url), haDiscovery_(haDiscovery), separator_(decimalSeparator), driveId_(thisDrive())
{
    // drive before status, since kept messages are sent again in this order on each connection.
    link_.keep({url_.topic("drive"), driveId_, 1, true});
    link_.keep({url_.topic("status"), onlineText(), 1, true});
}

void DrivePublisher::announce(const QByteArray &initText)
{
    // Kept even when it does not parse; discovery then announces nothing.
    link_.keep({url_.topic("init"), initText, 1, true});
    if (!haDiscovery_)
        return;
    const std::optional<QList<AnnouncedPid>> pids = readInit(initText);
    // unique_id joins the prefix and the PID level, both made into identifiers, so there is one
    // sensor per prefix and PID.
    const QByteArray node = identifier(url_.prefix);
    for (const AnnouncedPid &pid : pids.value_or(QList<AnnouncedPid>())) {
        const QByteArray object = identifier(pidLevel(pid.key));
        QJsonObject config{
            {"name", hosttext::displayText(pid.description)},
            {"state_topic", QString::fromUtf8(url_.topic("pid/" + pidLevel(pid.key)))},
            {"availability_topic", QString::fromUtf8(url_.topic("status"))},
            {"unique_id", QString::fromLatin1("kavro_" + node + '_' + object)},
            {"state_class", "measurement"},
            {"device",
             QJsonObject{{"identifiers", QJsonArray{QString::fromLatin1("kavro_" + node)}},
                         {"name", QString::fromUtf8("Kavro " + url_.prefix)},
                         {"manufacturer", "Kavro Gauges"}}},
        };
        if (const QByteArray unit = unitOf(pid.description); !unit.isEmpty())
            config.insert("unit_of_measurement", QString::fromUtf8(unit));
        link_.keep({"homeassistant/sensor/kavro_" + node + '/' + object + "/config",
                    QJsonDocument(config).toJson(QJsonDocument::Compact), 1, true});
    }
}

void DrivePublisher::deliver(const QByteArray &dataText)
{
    // A packet that does not convert is dropped without a count or a notice.
    const std::optional<QByteArray> data = convertData(dataText, separator_, '.');
    if (!data)
        return;
    // QoS 0, not retained and not replaceable: every packet is queued on its own, and none
    // overwrites another.
    link_.post({url_.topic("data"), *data, 0, false});
    ++packets_;
    // Each value alone: the rewritten text has a decimal point and no other ',' than the
    // item's own.
    qsizetype start = 0;
    // Each item ends at ';' and its key at the first ','; convertData has already guaranteed both
    // in every item.
    for (qsizetype item = 0; start < data->size(); ++item) {
        const qsizetype end = data->indexOf(';', start);
        const qsizetype comma = data->indexOf(',', start);
        const QByteArray level = pidLevel(QByteArrayView(*data).sliced(start, comma - start));
        const QByteArray value = data->sliced(comma + 1, end - comma - 1);
        // Packets mostly carry the same PIDs in the same order.
        auto same = item < values_.size() && values_[item].first == level
                        ? values_.begin() + item
                        : std::find_if(values_.begin(), values_.end(),
                                       [&](const auto &entry) { return entry.first == level; });
        // values_ holds the latest value per PID level, in the order each was first seen.
        if (same != values_.end())
            same->second = value;
        else
            values_.append({level, value});
        start = end + 1;
    }
    const auto now = std::chrono::steady_clock::now();
    // Values seen between sends collapse to the latest one per PID, and they go out together.
    if (now - valuesSent_ >= ValueInterval) {
        valuesSent_ = now;
        publishValues();
    }
}

void DrivePublisher::state(const QByteArray &payload)
{
    link_.keep({url_.topic("state"), payload, 1, true});
}

// Posted retained and replaceable, so on a slow link a newer value overwrites a waiting one.
// values_ is emptied, so the next send carries only the PIDs seen since.
void DrivePublisher::publishValues()
{
    for (const auto &[level, value] : std::as_const(values_))
        link_.post({url_.topic("pid/" + level), value, 0, true}, true);
    values_.clear();
}

QByteArrayList DrivePublisher::takeNotices()
{
    QByteArrayList notices;
    for (const LinkEvent &event : link_.takeEvents()) {
        if (const std::optional<QByteArray> notice = linkNotice(event, url_, everConnected_))
            notices.append(*notice);
    }
    return notices;
}

QByteArray DrivePublisher::summary() const
{
    const LinkCounts counts = link_.counts();
    QByteArray text = url_.text() + ": " + counted(packets_, "packet") + ", " +
                      counted(counts.sent, "message") + " sent, " +
                      QByteArray::number(counts.dropped) + " dropped";
    return text + connectionSummary(counts);
}

// The pending values go first, so they queue ahead of the offline farewell that close sends in
// place of the will.
void DrivePublisher::finish()
{
    publishValues();
    link_.close(Message{url_.topic("status"), offlineText(), 1, true}, FinishLimit);
}

// Subscriptions are set before the link is made, so the link subscribes again on every connection.
DriveSubscriber::DriveSubscriber(LinkSettings link, char decimalSeparator)
    : link_([&] {
          link.subscriptions = {link.url.topic("drive"), link.url.topic("status"),
                                link.url.topic("init"), link.url.topic("state"),
                                link.url.topic("data")};
          return link;
      }()),
      url_(link.url), separator_(decimalSeparator)
{}

std::vector<DriveSubscriber::Step> DriveSubscriber::takeSteps()
{
    std::vector<Step> steps;
    for (const LinkEvent &event : link_.takeEvents()) {
        if (event.kind == LinkEvent::Kind::Received)
            received(event.message, steps);
        else if (const std::optional<QByteArray> notice = linkNotice(event, url_, everConnected_))
            steps.push_back({Step::Kind::Notice, *notice});
    }
    return steps;
}

void DriveSubscriber::malformed(const Message &message, const char *why, std::vector<Step> &steps)
{
    ++skipped_;
    steps.push_back({Step::Kind::Notice, "skipped a message on " + message.topic + " (" + why +
                                             "): " + shownBytes(message.payload)});
}

void DriveSubscriber::received(const Message &message, std::vector<Step> &steps)
{
    // Removes the prefix and its '/'. The subscriptions are exact topics, so every message arrives
    // under the prefix.
    const QByteArray leaf = message.topic.mid(url_.prefix.size() + 1);
    if (leaf == "data") {
        // Data before any INIT is dropped without a notice or a count.
        if (init_.isEmpty())
            return; // the programs take values only for announced PIDs
        // Converts from the '.' on the wire back to the local separator.
        if (const std::optional<QByteArray> data = convertData(message.payload, '.', separator_)) {
            steps.push_back({Step::Kind::Deliver, *data});
            ++packets_;
        } else {
            malformed(message, "not a DATA text of items like %RPM%,800;", steps);
        }
    } else if (leaf == "init") {
        // An empty retained message is how a broker's retained INIT is cleared.
        if (message.payload.isEmpty())
            return;
        // A bad INIT is skipped, and the last good one stays in force.
        if (!readInit(message.payload))
            return malformed(message, "not an INIT text of at most 80 PIDs", steps);
        // A publisher that reconnects sends its INIT again: the grid need not be rebuilt.
        if (message.payload == init_)
            return;
        init_ = message.payload;
        steps.push_back({Step::Kind::Announce, init_});
    } else if (leaf == "status") {
        const bool online = message.payload == onlineText();
        if (!online && message.payload != offlineText())
            return malformed(message, "neither online nor offline", steps);
        // No data comes from a publisher that is gone: what the programs show is old.
        if (!online && publisherOnline_ != online)
            steps.push_back({Step::Kind::State, "stopped;0;publisher offline"});
        // publisherOnline_ tests false here until a first status has been seen. So a first
        // "online" gives no notice, a first "offline" does, and every later change does.
        if (publisherOnline_ != online && (publisherOnline_ || !online))
            steps.push_back({Step::Kind::Notice,
                             "the publisher on " + url_.prefix +
                                 (online ? QByteArray(" is back online") : " went offline")});
        publisherOnline_ = online;
    } else if (leaf == "state") {
        if (message.payload.isEmpty())
            return;
        if (message.payload.size() > MostState)
            return malformed(message, "longer than a status message", steps);
        steps.push_back({Step::Kind::State, message.payload});
    } else if (leaf == "drive") {
        // A cleared (empty) drive id and a repeat of the known one are both ignored.
        if (message.payload.isEmpty() || message.payload == driveId_)
            return;
        // The first drive id is only recorded. A later, different one is reported as a second
        // publisher while the current one is online, and as a new drive otherwise.
        if (!driveId_.isEmpty())
            steps.push_back(
                {Step::Kind::Notice,
                 publisherOnline_.value_or(false)
                     ? "another drive publishes on " + url_.prefix +
                           " too: " + shownBytes(message.payload) + " besides " +
                           shownBytes(driveId_) + "; their packets mix"
                     : "a new drive on " + url_.prefix + ": " + shownBytes(message.payload)});
        driveId_ = message.payload;
    }
}

QByteArray DriveSubscriber::summary() const
{
    const LinkCounts counts = link_.counts();
    QByteArray text = url_.text() + ": " + counted(packets_, "packet") + " received";
    if (skipped_)
        text += ", " + QByteArray::number(skipped_) + " malformed skipped";
    if (counts.receivedDropped)
        text += ", " + QByteArray::number(counts.receivedDropped) + " dropped behind";
    return text + connectionSummary(counts);
}

void DriveSubscriber::finish()
{
    // No farewell message: the subscriber only drains and disconnects.
    link_.close(std::nullopt, FinishLimit);
}

} // namespace mqtt

#pragma once

#include "arguments.h"
#include "brokerlink.h"
#include "drivetopics.h"
#include "fanout.h"
#include "statusline.h"
#include "stream.h"

#include <QList>

#include <cstdio>
#include <optional>

namespace hostcli {

struct PublishOptions
{
    mqtt::LinkSettings link;
    bool haDiscovery = false;
};

// --publish URL, --ha-discovery and the broker's security options, for the streaming commands.
const QList<OptionSpec> &publishOptionSpecs();
// --cafile, --cert, --key, --password-file and --allow-plain-password.
const QList<OptionSpec> &brokerSecurityOptionSpecs();

// "kavro-<role>-<host>-<pid>": unique among this computer's running copies, and readable in the
// broker's log.
QByteArray brokerClientId(const char *role);

// Nothing without --publish. Throws UsageError.
std::optional<PublishOptions> publishOptions(const CommandArguments &arguments);

// The connection settings for a broker URL with the security options. Throws UsageError.
mqtt::LinkSettings brokerSettings(const QByteArray &url, const CommandArguments &arguments);

// Publishes every packet and hands it on to the programs; the broker's news goes to the status
// line.
class PublishingFeed : public PacketFeed
{
public:
    PublishingFeed(const PublishOptions &options, PacketFeed &programs, StatusLine &status);
    void announce(const QByteArray &initText) override;
    void deliver(const QByteArray &dataText) override;
    void status(const hostlink::HostStatus &status) override;
    // Says goodbye to the broker; returns the summary line.
    QByteArray finish();

private:
    void tell();

    mqtt::DrivePublisher publisher_;
    PacketFeed &programs_;
    StatusLine &status_;
};

} // namespace hostcli

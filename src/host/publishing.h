#pragma once

#include "brokerlink.h"
#include "commandline.h"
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
    // Says goodbye to the broker; returns the summary line.
    QByteArray finish();

private:
    void tell();

    mqtt::DrivePublisher publisher_;
    PacketFeed &programs_;
    StatusLine &status_;
};

const CommandDefinition &subscribeDefinition();

// "kavro-host subscribe URL": feeds the programs with a drive read from a broker.
int subscribeCommand(const CommandArguments &arguments, std::FILE *in, std::FILE *out,
                     std::FILE *err);

} // namespace hostcli

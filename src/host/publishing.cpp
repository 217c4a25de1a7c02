/*
 * Turns the MQTT options into mqtt::LinkSettings and PublishOptions, with usage errors for bad
 * input. PublishingFeed sits in front of the local programs' feed: each announce, deliver and
 * status goes to the broker's publisher first and then to the programs. After each call the
 * publisher's pending notices are passed to the status line. finish() flushes the publisher and
 * returns its summary.
 */
#include "publishing.h"

#include "conversions.h"

#include <QFile>

#include <unistd.h>

namespace hostcli {

namespace {

// The file is read up to one byte more than this, so a longer file is detected without reading all
// of it.
constexpr qsizetype MostPassword = 4096;
constexpr const char *PasswordVariable = "KAVRO_MQTT_PASSWORD";

} // namespace

const QList<OptionSpec> &brokerSecurityOptionSpecs()
{
    static const QList<OptionSpec> options{
        {{"cafile"},
         "FILE",
         "trust the broker's certificate if this CA signed it (default: the\n"
         "system's CA store), for mqtts://"},
        {{"cert"}, "FILE", "a client certificate to log in with, for mqtts://"},
        {{"key"}, "FILE", "the client certificate's private key"},
        {{"password-file"},
         "FILE",
         "the password for the URL's user, the file's first line (or the\n"
         "environment variable KAVRO_MQTT_PASSWORD)"},
        {{"allow-plain-password"}, {}, "send the password over plain mqtt:// to another computer"},
    };
    return options;
}

namespace {

// The password file wins over the environment variable, and neither gives nullopt. Only the first
// line is kept, with a trailing CR cut for CRLF files: "secret\r\nmore" gives "secret". An empty
// file gives an empty password, not nullopt.
std::optional<QByteArray> readPassword(const CommandArguments &arguments)
{
    if (arguments.isSet("password-file")) {
        const QString path = QFile::decodeName(arguments.value("password-file"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError("cannot read " + path.toStdString() + ": " +
                             file.errorString().toStdString());
        QByteArray password = file.read(MostPassword + 1);
        if (password.size() > MostPassword)
            throw UsageError("the password file " + path.toStdString() +
                             " holds more than a password");
        if (const qsizetype end = password.indexOf('\n'); end >= 0)
            password.truncate(end);
        if (password.endsWith('\r'))
            password.chop(1);
        return password;
    }
    if (const char *password = std::getenv(PasswordVariable))
        return QByteArray(password);
    return std::nullopt;
}

} // namespace

QByteArray brokerClientId(const char *role)
{
    // Zeroed, and gethostname may write one byte less than the buffer, so a truncated name still
    // ends in a zero. Role "drive" on host "car" as process 4242 gives "kavro-drive-car-4242".
    char host[64] = {};
    ::gethostname(host, sizeof host - 1);
    return "kavro-" + QByteArray(role) + '-' + QByteArray(host) + '-' +
           QByteArray::number(::getpid());
}

const QList<OptionSpec> &publishOptionSpecs()
{
    // The publish options come first and the broker's security options after. publishOptions()
    // checks all of them when --publish is absent.
    static const QList<OptionSpec> options =
        QList<OptionSpec>{
            {{"publish"},
             "URL",
             "also publish the drive to an MQTT broker:\n"
             "mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://...; without --to the\n"
             "programs here are not fed"},
            {{"ha-discovery"},
             {},
             "with --publish: announce each PID to Home Assistant as a sensor"},
        } +
        brokerSecurityOptionSpecs();
    return options;
}

mqtt::LinkSettings brokerSettings(const QByteArray &url, const CommandArguments &arguments)
{
    mqtt::LinkSettings link;
    try {
        // A bad URL is reported as a usage error, like any other bad option.
        link.url = mqtt::parseBrokerUrl(url);
    } catch (const mqtt::SetupError &error) {
        throw UsageError(error.what());
    }
    link.caFile = arguments.value("cafile");
    link.certFile = arguments.value("cert");
    link.keyFile = arguments.value("key");
    link.password = readPassword(arguments);
    link.allowPlainPassword = arguments.isSet("allow-plain-password");
    return link;
}

std::optional<PublishOptions> publishOptions(const CommandArguments &arguments)
{
    if (!arguments.isSet("publish")) {
        // Each option's last name is checked, so any of these options set without --publish stops
        // the command: --ha-discovery alone gives "--ha-discovery goes with --publish URL".
        for (const OptionSpec &option : publishOptionSpecs()) {
            if (arguments.isSet(option.names.last()))
                throw UsageError("--" + option.names.last().toStdString() +
                                 " goes with --publish URL");
        }
        return std::nullopt;
    }
    PublishOptions options;
    options.link = brokerSettings(arguments.value("publish"), arguments);
    options.link.clientId = brokerClientId("drive");
    options.haDiscovery = arguments.isSet("ha-discovery");
    return options;
}

PublishingFeed::PublishingFeed(const PublishOptions &options, PacketFeed &programs,
                               StatusLine &status)
    : publisher_(options.link, options.haDiscovery, hosttext::localeDecimalSeparator()),
      programs_(programs), status_(status)
{}

void PublishingFeed::announce(const QByteArray &initText)
{
    // As in deliver(), the broker gets the packet before the programs.
    publisher_.announce(initText);
    programs_.announce(initText);
    tell();
}

void PublishingFeed::deliver(const QByteArray &dataText)
{
    // The broker first: the programs' answers may take a while.
    publisher_.deliver(dataText);
    programs_.deliver(dataText);
    tell();
}

void PublishingFeed::status(const hostlink::HostStatus &status)
{
    // The broker receives the status in its encoded form, while the programs' feed receives the
    // structure.
    publisher_.state(status.encode());
    programs_.status(status);
    tell();
}

QByteArray PublishingFeed::finish()
{
    // Called before finish() to pass on notices still pending, and again after to pass on those
    // that finishing produced.
    tell();
    publisher_.finish();
    tell();
    return publisher_.summary();
}

void PublishingFeed::tell()
{
    for (const QByteArray &notice : publisher_.takeNotices())
        status_.note(notice);
}

} // namespace hostcli

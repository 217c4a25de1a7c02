#include "publishing.h"

#include "conversions.h"
#include "streamcommand.h"

#include <QFile>

#include <unistd.h>

namespace hostcli {

namespace {

constexpr qsizetype MostPassword = 4096;
constexpr const char *PasswordVariable = "KAVRO_MQTT_PASSWORD";

const QList<OptionSpec> &securityOptionSpecs()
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

// "kavro-host-<host>-<pid>": unique among this computer's running copies, and readable in the
// broker's log.
QByteArray clientId(const char *role)
{
    char host[64] = {};
    ::gethostname(host, sizeof host - 1);
    return "kavro-" + QByteArray(role) + '-' + QByteArray(host) + '-' +
           QByteArray::number(::getpid());
}

} // namespace

const QList<OptionSpec> &publishOptionSpecs()
{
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
        securityOptionSpecs();
    return options;
}

mqtt::LinkSettings brokerSettings(const QByteArray &url, const CommandArguments &arguments)
{
    mqtt::LinkSettings link;
    try {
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
        for (const OptionSpec &option : publishOptionSpecs()) {
            if (arguments.isSet(option.names.last()))
                throw UsageError("--" + option.names.last().toStdString() +
                                 " goes with --publish URL");
        }
        return std::nullopt;
    }
    PublishOptions options;
    options.link = brokerSettings(arguments.value("publish"), arguments);
    options.link.clientId = clientId("drive");
    options.haDiscovery = arguments.isSet("ha-discovery");
    return options;
}

void addPublishing(Streaming &streaming, const CommandArguments &arguments)
{
    streaming.publish = publishOptions(arguments);
    if (streaming.publish && !arguments.isSet("to"))
        streaming.targets.clear();
}

PublishingFeed::PublishingFeed(const PublishOptions &options, PacketFeed &programs,
                               StatusLine &status)
    : publisher_(options.link, options.haDiscovery, hosttext::localeDecimalSeparator()),
      programs_(programs), status_(status)
{}

void PublishingFeed::announce(const QByteArray &initText)
{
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

QByteArray PublishingFeed::finish()
{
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

const CommandDefinition &subscribeDefinition()
{
    static const CommandDefinition definition{
        "subscribe",
        "feed the programs with a drive published to an MQTT broker",
        "kavro-host subscribe [--to TARGETS] [--cafile FILE] [--cert FILE --key FILE]\n"
        "                     [--password-file FILE] URL",
        "Reads a drive that another kavro-host publishes to an MQTT broker and\n"
        "feeds it to the display programs here: the INIT packet first (the broker keeps the\n"
        "latest, so a late viewer gets it at once), then the DATA packets as they come. Says\n"
        "when the publisher goes offline or comes back, when another drive publishes on the\n"
        "same prefix, and skips malformed messages. Runs until Ctrl-C; a summary follows.\n"
        "\n"
        "URL is mqtt://[USER@]HOST[:PORT]/PREFIX, or mqtts://... for TLS.\n",
        QList<OptionSpec>{
            {{"t", "to"}, "TARGETS", "pidgrid, visual or pidgrid,visual (default: both)"},
        } + securityOptionSpecs(),
        "exit status: 0 done, 2 usage error, 3 none of the programs running at the start, 4 a\n"
        "program went away or stopped answering during the run\n",
    };
    return definition;
}

int subscribeCommand(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const QByteArrayList &words = arguments.positional();
    if (words.size() != 1)
        throw UsageError("subscribe takes one broker URL, like mqtt://localhost/kavro/car1");
    mqtt::LinkSettings link = brokerSettings(words.first(), arguments);
    link.clientId = clientId("view");
    const QList<hostlink::Program> targets =
        arguments.isSet("to") ? parseTargets(arguments.value("to"))
                              : QList{hostlink::Program::PidGrid, hostlink::Program::Visual};

    StopSignals stop;
    SystemClock clock(stop);
    StatusLine status(err, StatusLine::isTerminal(err));
    Fanout fanout(targets, clock, [&](const QByteArray &message) { status.note(message); });
    try {
        if (fanout.connectAll() == 0) {
            std::fprintf(err, "kavro-host: not running: %s\n", namesOf(targets).constData());
            return ExitNotRunning;
        }
    } catch (const hostlink::EndpointError &error) {
        std::fprintf(err, "kavro-host: %s\n", error.what());
        return ExitNotRunning;
    }
    std::optional<mqtt::DriveSubscriber> subscriber;
    try {
        subscriber.emplace(link, hosttext::localeDecimalSeparator());
    } catch (const mqtt::SetupError &error) {
        throw UsageError(error.what());
    }

    const Instant start = clock.now();
    qint64 packets = 0;
    while (clock.waitForInput(subscriber->eventDescriptor())) {
        for (const mqtt::DriveSubscriber::Step &step : subscriber->takeSteps()) {
            switch (step.kind) {
            case mqtt::DriveSubscriber::Step::Kind::Announce:
                fanout.announce(step.text);
                break;
            case mqtt::DriveSubscriber::Step::Kind::Deliver:
                fanout.deliver(step.text);
                ++packets;
                break;
            case mqtt::DriveSubscriber::Step::Kind::Notice:
                status.note(step.text);
                break;
            }
        }
        if (status.enabled())
            status.show("subscribe: " + QByteArray::number(packets) + " packets, " +
                        clockText(std::chrono::duration<double>(clock.now() - start).count()));
    }
    subscriber->finish();
    status.clear();
    std::fprintf(out, "subscribe: %lld packets in %s s\n%s\n", packets,
                 oneDecimal(std::chrono::duration<double>(clock.now() - start).count()).constData(),
                 subscriber->summary().constData());
    for (const TargetReport &report : fanout.reports())
        std::fprintf(out, "%s\n", report.summary().constData());
    std::fflush(out);
    return fanout.anyWentAway() ? ExitNoAnswer : ExitAnswered;
}

} // namespace hostcli

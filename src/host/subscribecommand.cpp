/*
 * Implements the subscribe command. It parses exactly one broker URL into link settings, then
 * gives streamToPrograms a Streaming object whose hooks do the work. The prepare hook builds the
 * subscriber, and run turns the subscriber's steps into announce, deliver and status calls on the
 * packet feed. statusText and headline format the running line and the final summary. The hooks
 * share the subscriber, the status line pointer and the link settings by reference, so run and
 * headline need prepare to have built the subscriber, and run needs started to have set the
 * pointer.
 */
#include "subscribecommand.h"

#include "conversions.h"
#include "pacing.h"
#include "publishing.h"
#include "statusline.h"
#include "streaming.h"

#include <optional>

namespace hostcli {

namespace {

// Gives the command's name, one-line summary, usage, help text, option specs and exit-status text;
// the options are the targets option followed by the broker security options.
const CommandDefinition SubscribeDefinition{
    "subscribe",
    "feed the programs with a drive published to an MQTT broker",
    "kavro-host subscribe [--to TARGETS] [--cafile FILE] [--cert FILE --key FILE]\n"
    "                     [--password-file FILE] URL",
    "Reads a drive that another kavro-host publishes to an MQTT broker and\n"
    "feeds it to the display programs here: the INIT packet first (the broker keeps the\n"
    "latest, so a late viewer gets it at once), then the DATA packets as they come. Says\n"
    "when the publisher goes offline or comes back, when another drive publishes on the\n"
    "same prefix, and skips malformed messages. The publisher's state (\"searching for the\n"
    "car's protocol\", \"adapter lost, retrying\") and its going offline reach the programs\n"
    "as the host's status. Runs until Ctrl-C; a summary follows.\n"
    "\n"
    "URL is mqtt://[USER@]HOST[:PORT]/PREFIX, or mqtts://... for TLS.\n",
    QList<OptionSpec>{options::targets()} + brokerSecurityOptionSpecs(),
    "exit status: 0 done, 2 usage error, 3 none of the programs running at the start, 4 a\n"
    "program went away or stopped answering during the run\n",
};

int subscribe(const CommandArguments &arguments, std::FILE *, std::FILE *out, std::FILE *err)
{
    const QByteArrayList &words = arguments.positional();
    // Zero words or more than one word are refused, so a stray extra argument is never taken as
    // part of the URL.
    if (words.size() != 1)
        throw UsageError("subscribe takes one broker URL, like mqtt://localhost/kavro/car1");
    mqtt::LinkSettings link = brokerSettings(words.first(), arguments);
    link.clientId = brokerClientId("view");

    // Left empty at declaration and built only inside prepare; run and headline dereference it
    // with no check.
    std::optional<mqtt::DriveSubscriber> subscriber;
    // Stays null until the started hook hands over the status line; the State and Notice cases in
    // run write through it.
    StatusLine *status = nullptr;
    Streaming streaming;
    streaming.targets = targetsOption(arguments);
    streaming.started = [&](StatusLine &line) { status = &line; };
    // Once the programs are there, so that the retained INIT finds them.
    streaming.prepare = [&](PacketFeed &) -> std::optional<int> {
        try {
            // A setup failure is turned into a UsageError, so a bad broker setting is reported
            // like a bad argument.
            subscriber.emplace(link, hosttext::localeDecimalSeparator());
        } catch (const mqtt::SetupError &error) {
            throw UsageError(error.what());
        }
        return std::nullopt;
    };
    streaming.run = [&](Clock &clock, PacketFeed &feed, const ProgressHandler &progress) {
        const Instant start = clock.now();
        StreamProgress done;
        // Each wake-up on the subscriber's event descriptor drains every queued step; when
        // waitForInput returns false the loop ends and the subscriber is finished.
        while (clock.waitForInput(subscriber->eventDescriptor())) {
            for (const mqtt::DriveSubscriber::Step &step : subscriber->takeSteps()) {
                switch (step.kind) {
                case mqtt::DriveSubscriber::Step::Kind::Announce:
                    feed.announce(step.text);
                    break;
                case mqtt::DriveSubscriber::Step::Kind::Deliver:
                    feed.deliver(step.text);
                    // Only Deliver steps count as packets, so an announced INIT packet does not
                    // raise the total.
                    ++done.packets;
                    break;
                case mqtt::DriveSubscriber::Step::Kind::State:
                    // A state text that HostStatus cannot parse is not forwarded; the programs
                    // keep their last status, and the user sees the topic and the raw bytes
                    // instead.
                    if (const auto state = hostlink::HostStatus::parse(step.text))
                        feed.status(*state);
                    else
                        status->note("skipped a message on " + link.url.topic("state") +
                                     " (not a state like stopped;0;ignition off?): " +
                                     mqtt::shownBytes(step.text));
                    break;
                case mqtt::DriveSubscriber::Step::Kind::Notice:
                    status->note(step.text);
                    break;
                }
            }
            // Elapsed time is refreshed after every batch, so progress reports seconds since run
            // began even when a batch held no packets.
            done.elapsed = std::chrono::duration<double>(clock.now() - start).count();
            progress(done);
        }
        subscriber->finish();
        done.stopped = true;
        return done;
    };
    // The running line shows the packet count and clockText of the time; headline gives one
    // decimal of seconds and adds the subscriber's summary on the next line.
    streaming.statusText = [](const StreamProgress &done, double seconds) {
        return "subscribe: " + QByteArray::number(done.packets) + " packets, " +
               clockText(seconds);
    };
    streaming.headline = [&](const StreamProgress &done, double seconds) {
        return "subscribe: " + QByteArray::number(done.packets) + " packets in " +
               oneDecimal(seconds) + " s\n" + subscriber->summary();
    };
    return streamToPrograms(streaming, out, err);
}

} // namespace

const Command &subscribeCommand()
{
    // Built once on the first call and returned by reference on every call.
    static const Command command{SubscribeDefinition, subscribe};
    return command;
}

} // namespace hostcli

/*
 * Runs a drive with a car on top of an obd::Poller: every poller event goes to handle(), start()
 * opens the link and fixes the channel list and poll order, and run() turns each polling cycle
 * into one DATA packet for a feed. feed_ is the state they share. start() sets it only while
 * poller_.start() runs, so stage events reach the status feed. run() sets it for the whole poll
 * and clears it after, so outside those calls status and voltage events reach no feed. run()
 * relies on the channels_ and poll order that a successful start() built.
 */
#include "obddrive.h"

#include "dashboardkeys.h"
#include "j1979.h"
#include "packettext.h"
#include "replaylog.h"
#include "streaming.h"

namespace hostcli {

// Members are initialised in declaration order, so presentation_ and chosenPids_ are copied from
// settings before it is moved into poller_. The callback captures this, so every poller event
// lands in this object's handle().
ObdDrive::ObdDrive(ObdSettings settings, obd::LinkOpener opener, Clock &clock, Notice notice)
    : presentation_(settings.presentation), chosenPids_(settings.pids),
      poller_(std::move(settings), std::move(opener), clock,
              [this](const obd::Event &event) { handle(event); }),
      clock_(clock), notice_(std::move(notice))
{}

bool ObdDrive::start(PacketFeed *statusFeed)
{
    // Set only for the length of poller_.start(), so its Stage events go to statusFeed as the
    // host's status; cleared afterwards so no later event writes through the pointer.
    feed_ = statusFeed;
    const bool started = poller_.start();
    feed_ = nullptr;
    if (!started)
        return false;
    // Channels for the PIDs the poller found, in the order obdChannels returns them; that order
    // decides which survive the cut below.
    channels_ = obdChannels(poller_.pids(), presentation_, true);
    // A log and the grid take so many, the light's two keys among them; the dashboard's keys and
    // the lower PIDs, the engine's own, come first.
    const qsizetype room = MaxLogColumns - (poller_.readsLight() ? 2 : 0);
    // With a limit of 60 columns and the light read, room is 58: 63 channels leave the last 5 out,
    // named in the notice, and the two light keys appended below bring the total back to 60.
    if (channels_.size() > room) {
        QByteArrayList left;
        // sliced(room) is the tail past the limit, exactly the channels resize() drops.
        for (const ObdChannel &channel : channels_.sliced(room))
            left.append(channel.key);
        notice_(QByteArray::number(channels_.size()) + " values to show, more than the " +
                QByteArray::number(room) + " a log and the grid take: left out " + left.join(", ") +
                " (choose with --pids)");
        channels_.resize(room);
    }
    // Called before the light's keys are appended, so their PID 01 entries never land in the
    // "first" list; the user's --pids list is passed as given, not trimmed.
    order(chosenPids_);
    // These two channels carry PID 01 only to say which cycles fill them; run() tests their keys
    // before any PID lookup, so PID 01's value is never converted into them.
    if (poller_.readsLight()) {
        // Their own keys, sent in the cycles that read PID 01: no PID's value converts to them.
        channels_.append({0x01, LightKey, "Check Engine Light", 0, {}});
        channels_.append({0x01, StoredCodesKey, "Stored Codes", 0, {}});
    }
    return true;
}

void ObdDrive::order(const std::optional<QList<quint8>> &chosen)
{
    // The needles that move fastest first; the PIDs chosen by the user are all watched.
    QList<quint8> everyCycle = chosen.value_or(QList<quint8>());
    // Without --pids the every-cycle list is the PIDs of engine speed, speed and throttle, in that
    // order, that appear among the channels. A channel of PID 0 is skipped because it takes the
    // adapter's voltage, not a PID's value.
    if (!chosen) {
        for (const QByteArrayView key :
             {dashboard::EngineSpeed, dashboard::Speed, dashboard::Throttle}) {
            for (const ObdChannel &channel : channels_) {
                if (channel.key == key && channel.pid != 0)
                    everyCycle.append(channel.pid);
            }
        }
    }
    // The rest of the dashboard takes its turn before the other PIDs.
    QList<quint8> first;
    // Every channel whose key ranks inside dashboard::Order, taken in channels_ order. A key
    // outside the dashboard ranks at or past Order.size() and is left to the rest.
    for (const ObdChannel &channel : channels_) {
        if (channel.pid != 0 &&
            dashboard::dashboardRank(channel.key) < qsizetype(dashboard::Order.size()))
            first.append(channel.pid);
    }
    poller_.setOrder(everyCycle, first);
}

QByteArray ObdDrive::initText() const
{
    // Ids follow channels_, so the light's two keys, appended last in start(), get the highest
    // Ids.
    QList<PidAnnouncement> announcements;
    for (const ObdChannel &channel : channels_)
        announcements.append({channel.key, channel.description});
    return hostcli::initText(announcements);
}

// The first channel with that PID, or empty when none has it; the dropped-PID notice then shows
// "()".
QByteArray ObdDrive::nameOf(quint8 pid) const
{
    for (const ObdChannel &channel : channels_) {
        if (channel.pid == pid)
            return channel.description;
    }
    return {};
}

void ObdDrive::tellLight(const obd::LightStatus &light)
{
    // The light is told only on a change to on: the first reading with it on, or off followed by
    // on. Otherwise only a rise in the count is told. Example: off with 0 codes, then on with 2,
    // says "on, 2 stored codes"; then 3 says "a new stored code: 3 now". A falling count or the
    // light going off says nothing.
    if (light.mil && (!light_ || !light_->mil))
        notice_("the check-engine light is on, " + QByteArray::number(light.storedCodes) +
                (light.storedCodes == 1 ? " stored code" : " stored codes") +
                ": 'kavro-host dtc' tells what they are");
    else if (light_ && light.storedCodes > light_->storedCodes)
        notice_("a new stored code: " + QByteArray::number(light.storedCodes) + " now");
    light_ = light;
}

void ObdDrive::tellState(hostlink::HostStatus::State state, const QByteArray &text)
{
    // Any state but Live empties liveText_, so the next cycle that sends data tells "live" again.
    liveText_ = state == hostlink::HostStatus::State::Live ? text : QByteArray();
    if (feed_)
        feed_->status({state, 0, text});
}

void ObdDrive::handle(const obd::Event &event)
{
    using State = hostlink::HostStatus::State;
    // Stage, AdapterLost and CarSilent all send "stopped". The voltage packet uses separator_,
    // which is still '.' during start() unless an earlier run() set it.
    switch (event.kind) {
    case obd::Event::Kind::Stage:
        tellState(State::Stopped, event.message);
        return;
    case obd::Event::Kind::Voltage:
        // The adapter's voltage keeps the dashboard's voltmeter and the grid's watchdog going
        // while the car is silent.
        if (feed_) {
            DataText data(separator_);
            data.add(dashboard::Voltage, event.volts);
            feed_->deliver(data.take());
        }
        return;
    case obd::Event::Kind::PidDropped:
        notice_("PID " + obd::pidText(event.pid) + " (" + nameOf(event.pid) + ") answers NO DATA " +
                QByteArray::number(obd::Poller::MaxMisses) +
                " times in a row: no longer asked for");
        return;
    case obd::Event::Kind::AdapterBack:
        notice_(event.message);
        // Prefixes the next "live" text. The INIT packet is sent again so the programs receive the
        // channel list once more after the adapter comes back.
        backText_ = "adapter back: ";
        if (feed_)
            feed_->announce(initText());
        return;
    case obd::Event::Kind::AdapterLost:
        notice_(event.message);
        tellState(State::Stopped, "adapter lost, retrying");
        return;
    case obd::Event::Kind::CarSilent:
        notice_(event.message);
        tellState(State::Stopped, "ignition off? the car does not answer");
        return;
    case obd::Event::Kind::CarBack:
        notice_(event.message);
        // No status here: the first cycle with data tells "live" with this prefix.
        backText_ = "car back: ";
        return;
    case obd::Event::Kind::Notice:
        notice_(event.message);
        return;
    }
}

StreamProgress ObdDrive::run(char decimalSeparator, PacketFeed &feed,
                             const ProgressHandler &progress)
{
    // Events from the poller now reach this feed until run() returns.
    feed_ = &feed;
    separator_ = decimalSeparator;
    feed.announce(initText());
    const Instant begin = clock_.now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(clock_.now() - begin).count();
    };
    StreamProgress done;
    DataText data(decimalSeparator);
    poller_.run([&](const obd::Reading &read) {
        // Counted for every cycle, with or without a packet.
        ++cycles_;
        if (read.light)
            tellLight(*read.light);
        // The light's keys are tested first because their PID is 01, and the PID branch would
        // otherwise fill them from PID 01's value. The other channels are written only when this
        // cycle read their PID, so a cycle that asks only the every-cycle PIDs gives a short
        // packet.
        for (const ObdChannel &channel : channels_) {
            if (channel.key == LightKey || channel.key == StoredCodesKey) {
                if (read.light)
                    data.add(channel.key, channel.key == LightKey ? int(read.light->mil)
                                                                  : read.light->storedCodes);
            } else if (channel.pid == 0 && read.adapterVolts)
                data.add(channel.key, channel.present(*read.adapterVolts));
            else if (const auto value = read.values.constFind(channel.pid);
                     channel.pid != 0 && value != read.values.cend())
                data.add(channel.key, channel.present(*value));
        }
        // An empty DATA text is a broken packet to both programs.
        if (!data.isEmpty()) {
            // "live" is told only when liveText_ does not already end with this text: after any
            // "stopped" (liveText_ empty), or when the number of PIDs asked changed, as after a
            // dropped PID. backText_ is cleared so "car back: " is said once.
            const QByteArray reading = "reading " + counted(poller_.pidsAsked(), "PID");
            if (!liveText_.endsWith(reading)) {
                tellState(hostlink::HostStatus::State::Live, backText_ + reading);
                backText_.clear();
            }
            // Sent after the status, so the programs hear "live" before the first values.
            feed.deliver(data.take());
            ++done.packets;
        }
        // Updated on every cycle, even one with no packet, so the progress handler sees time pass
        // while the car is silent.
        done.elapsed = elapsed();
        if (progress)
            progress(done);
    });
    tellState(hostlink::HostStatus::State::Stopped,
              poller_.stopped() ? "stopped by the user" : "the drive is over");
    // Cleared so events after run() reach no feed; stopped() tells a user stop from the end of the
    // duration.
    feed_ = nullptr;
    done.stopped = poller_.stopped();
    done.elapsed = elapsed();
    return done;
}

} // namespace hostcli

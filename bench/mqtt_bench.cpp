// The way of a DATA packet from kavro-host through an MQTT broker to a display program: each
// packet of 60 items is published, read back from the broker by a viewer and sent to the grid
// program, whose answer ends its time. kavro-mqtt-bench --url URL --rate HZ --seconds S
#include "client.h"
#include "drivetopics.h"
#include "hostpacket.h"

#include <QByteArrayList>
#include <QElapsedTimer>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Every INIT and DATA text carries this many items, keyed %P1% to %P60%.
constexpr int Items = 60;

QByteArray initText()
{
    QByteArray text = QByteArray::number(Items) + ';';
    for (int i = 1; i <= Items; ++i)
        text += "%P" + QByteArray::number(i) + "%;\"PID " + QByteArray::number(i) + "\";" +
                QByteArray::number(i) + ';';
    return text;
}

// The first item carries the packet's number, the others changing values.
QByteArray dataText(qint64 number)
{
    // The packet number sits right after "%P1%," at byte 5, where the viewer reads it back to
    // match the answer to its publishing time.
    QByteArray text = "%P1%," + QByteArray::number(number) + ';';
    for (int i = 2; i <= Items; ++i)
        text += "%P" + QByteArray::number(i) + "%," +
                QByteArray::number(double((number * 7 + i) % 1000) / 10, 'f', 1) + ';';
    return text;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Takes a copy, sorts it and indexes it at share·n, clamped to the last element: with 200
    // values, 0.99 picks index 198. Returns 0 when there are no values.
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

} // namespace

int main(int argc, char *argv[])
{
    QByteArray url;
    double rate = 50;
    double seconds = 10;
    // Options are read in pairs. Unknown options are ignored, and so is a trailing option with no
    // value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QByteArray option = argv[i];
        if (option == "--url")
            url = argv[i + 1];
        else if (option == "--rate")
            rate = QByteArray(argv[i + 1]).toDouble();
        else if (option == "--seconds")
            seconds = QByteArray(argv[i + 1]).toDouble();
    }
    if (url.isEmpty() || rate <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: kavro-mqtt-bench --url URL --rate HZ --seconds S\n");
        return 2;
    }
    // Both MQTT clients use the same broker settings; only their client ids differ.
    mqtt::LinkSettings link;
    link.url = mqtt::parseBrokerUrl(url);
    link.clientId = "kavro-bench-drive";
    mqtt::DrivePublisher publisher(link, false, '.');
    link.clientId = "kavro-bench-view";
    mqtt::DriveSubscriber viewer(link, '.');
    hostlink::Client grid;
    // The grid program is driven directly over its own endpoint, as the viewer would drive it.
    grid.connectTo(hostlink::Program::PidGrid);

    QElapsedTimer clock;
    clock.start();
    std::mutex mutex;
    // An entry is removed once its answer is matched; packets that never arrive stay here.
    std::unordered_map<qint64, qint64> publishedAt; // packet number -> ns
    std::vector<double> latencies;                  // ms, publishing to the answer
    std::vector<double> brokerLegs;                 // ms, publishing to the viewer's hands
    // Atomic because the viewer thread reads it while the main thread clears it. The mutex guards
    // everything else that both threads touch.
    std::atomic<bool> publishing = true;
    qint64 answered = 0;
    qint64 firstAnswer = -1;
    qint64 lastAnswer = -1;

    // The viewer's side: what comes from the broker goes to the grid program.
    std::thread view([&] {
        // The thread keeps running while publishing, and until 2 s past the planned length even
        // after publishing ends.
        while (publishing || clock.nsecsElapsed() < qint64((seconds + 2) * 1e9)) {
            // A poll bounded at 100 ms lets the loop check its end conditions even when the broker
            // sends nothing.
            pollfd fd{viewer.eventDescriptor(), POLLIN, 0};
            ::poll(&fd, 1, 100);
            for (const auto &step : viewer.takeSteps()) {
                using Kind = mqtt::DriveSubscriber::Step::Kind;
                if (step.kind == Kind::Announce) {
                    // The announced INIT reaches the grid program through the broker, in the same
                    // way as the data.
                    grid.sendPacket(hostlink::ptInit, step.text, 5000);
                } else if (step.kind == Kind::Deliver) {
                    // taken marks when the viewer had the packet, before the grid's round trip;
                    // now marks the answer. The two times give the broker leg and the whole
                    // latency.
                    const qint64 taken = clock.nsecsElapsed();
                    grid.sendPacket(hostlink::ptData, step.text, 5000);
                    const qint64 now = clock.nsecsElapsed();
                    // For "%P42%,42;…" the first semicolon is at 7, so mid(5, 2) is "42".
                    const qint64 number = step.text.mid(5, step.text.indexOf(';') - 5).toLongLong();
                    // The lock also covers the answer counts; the main thread reads them only
                    // after join.
                    std::lock_guard lock(mutex);
                    if (const auto sent = publishedAt.find(number); sent != publishedAt.end()) {
                        latencies.push_back(double(now - sent->second) / 1e6);
                        brokerLegs.push_back(double(taken - sent->second) / 1e6);
                        publishedAt.erase(sent);
                    }
                    ++answered;
                    if (firstAnswer < 0)
                        firstAnswer = now;
                    lastAnswer = now;
                }
            }
            // Once publishing has ended, a full second without any answer is taken as the end of
            // the stream.
            if (!publishing && answered > 0 && clock.nsecsElapsed() > lastAnswer + qint64(1e9))
                break;
        }
    });

    // Both connected and the INIT through before the clock starts.
    publisher.announce(initText());
    while (clock.elapsed() < 5000) {
        {
            std::lock_guard lock(mutex);
            // Both clients are taken as connected once neither summary says "never connected";
            // after 5 s the run goes on regardless.
            if (viewer.summary().contains("never connected") == false &&
                !publisher.summary().contains("never connected"))
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A further half second gives the announced INIT time to pass through.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const qint64 start = clock.nsecsElapsed();
    // Integer nanoseconds: 50 Hz gives a period of 20 000 000 ns, and 10 s gives 500 packets.
    const qint64 period = qint64(1e9 / rate);
    const qint64 total = qint64(rate * seconds);
    for (qint64 k = 0; k < total; ++k) {
        // Deadlines are absolute from start, so a late packet does not delay the ones after it.
        const qint64 due = start + k * period;
        // Sleeps in steps of at most 1 ms, checking the clock again after each step, until the
        // packet is due.
        while (clock.nsecsElapsed() < due)
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::min<qint64>(due - clock.nsecsElapsed(), 1000000)));
        {
            std::lock_guard lock(mutex);
            // The time is recorded before deliver, so publishing itself counts in both the broker
            // leg and the latency.
            publishedAt[k] = clock.nsecsElapsed();
        }
        publisher.deliver(dataText(k));
    }
    const qint64 end = clock.nsecsElapsed();
    // The viewer is stopped and joined before the clients finish, so nothing takes steps from a
    // finished viewer.
    publishing = false;
    view.join();
    publisher.finish();
    viewer.finish();

    // The offered rate is measured over the time the publishing loop actually took.
    const double sentRate = double(total) / (double(end - start) / 1e9);
    // The throughput is answered - 1 intervals between the first and last answer: 500 answers
    // spread over 9.98 s pass 50/s. It is 0 when the answers span no time.
    const double passed = lastAnswer > firstAnswer
                              ? double(answered - 1) / (double(lastAnswer - firstAnswer) / 1e9)
                              : 0;
    std::printf("offered %7.0f/s  published %6lld  answered %6lld (%5.1f%%)  passed %7.0f/s  "
                "latency median %6.2f ms  p99 %7.2f ms\n",
                sentRate, static_cast<long long>(total), static_cast<long long>(answered),
                100.0 * double(answered) / double(total), passed, percentile(latencies, 0.5),
                percentile(latencies, 0.99));
    std::printf("  through the broker to the viewer: median %6.2f ms  p99 %7.2f ms\n",
                percentile(brokerLegs, 0.5), percentile(brokerLegs, 0.99));
    // Each client's own summary follows the figures.
    std::printf("  %s\n  %s\n", publisher.summary().constData(), viewer.summary().constData());
    return 0;
}

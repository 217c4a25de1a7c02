#include "fanout.h"

#include "hostpacket.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace hostcli {

namespace {

QByteArray nameOf(hostlink::Program program)
{
    return hostlink::programName(program).toLatin1();
}

} // namespace

QByteArray TargetReport::summary() const
{
    const QByteArray name = nameOf(program);
    if (!everConnected)
        return name + ": not running";
    QByteArray text = name + ": " + QByteArray::number(sent) + " sent, " +
                      QByteArray::number(answeredOne) + " answered 1";
    if (answeredZero)
        text += ", " + QByteArray::number(answeredZero) + " answered 0";
    if (answeredMinusOne)
        text += ", " + QByteArray::number(answeredMinusOne) + " answered -1";
    if (answeredOther)
        text += ", " + QByteArray::number(answeredOther) + " other answers";
    if (unanswered)
        text += ", " + QByteArray::number(unanswered) + " unanswered";
    if (skipped)
        text += ", " + QByteArray::number(skipped) + " skipped while it was behind";
    if (wentAway)
        text += "; went away " +
                (wentAway == 1 ? QByteArray("once") : QByteArray::number(wentAway) + " times");
    return text;
}

// One program, shared by the stream's thread and the program's own. The clock is read only
// with the mutex held and before closing, so that the program's thread, which may outlive the
// Fanout while it waits on a program that does not answer, never reads it after the stream.
struct Fanout::Target
{
    using Steady = std::chrono::steady_clock;
    // A DATA text, or the host's status.
    struct Item
    {
        QByteArray text;
        std::optional<hostlink::HostStatus> status;
    };

    std::mutex mutex;
    std::condition_variable wake; // something to send, or closing
    std::condition_variable done; // nothing left to send
    TargetReport report;
    hostlink::Client client;
    Instant nextAttempt{};
    QByteArray init;
    bool initDue = false; // the INIT text goes before the queue
    std::optional<hostlink::HostStatus> latestStatus;
    bool statusDue = false; // the latest status goes after the INIT text
    Steady::time_point nextRepeat{};
    std::deque<Item> queue;
    qsizetype queuedBytes = 0;
    bool busy = false; // a packet or a status waits for its answer
    bool busyWithStatus = false;
    bool lost = false;     // failed since it last answered
    bool answered = false; // ever
    bool runningAtStart = false;
    bool closing = false;
    QByteArrayList notices;

    bool idle() const { return !busy && !initDue && !statusDue && queue.empty(); }
    void clearQueue()
    {
        for (const Item &item : queue) {
            if (!item.status)
                ++report.skipped;
        }
        queue.clear();
        queuedBytes = 0;
    }
    // Queues the item; while dropping is allowed, the oldest go when too many wait.
    void push(Item item, bool mayDrop)
    {
        queuedBytes += item.text.size();
        queue.push_back(std::move(item));
        while (mayDrop && queue.size() > 1 &&
               (qsizetype(queue.size()) > MaxQueuedPackets || queuedBytes > MaxQueuedBytes)) {
            queuedBytes -= queue.front().text.size();
            if (!queue.front().status)
                ++report.skipped;
            queue.pop_front();
        }
    }
    // The program (back): the INIT text and the latest status first, older statuses never.
    void connected()
    {
        report.connected = true;
        report.everConnected = true;
        initDue = !init.isEmpty();
        statusDue = latestStatus.has_value();
        std::erase_if(queue, [this](const Item &item) {
            if (item.status)
                queuedBytes -= item.text.size();
            return item.status.has_value();
        });
    }
    void feed(Clock &clock, int answerTimeoutMs);
};

void Fanout::Target::feed(Clock &clock, int answerTimeoutMs)
{
    const QByteArray name = nameOf(report.program);
    std::unique_lock lock(mutex);
    for (;;) {
        done.notify_all();
        const auto due = [&] { return closing || !idle(); };
        if (!latestStatus) {
            wake.wait(lock, due);
        } else if (!wake.wait_until(lock, nextRepeat, due)) {
            // Nothing sent for a while: the status again, to a program that may have come.
            statusDue = true;
        }
        if (closing)
            return;
        nextRepeat = Steady::now() + StatusRepeat;
        if (!report.connected) {
            // Packets that come before the next attempt are not for this program.
            if (clock.now() < nextAttempt) {
                initDue = false;
                statusDue = false;
                queue.clear();
                queuedBytes = 0;
                continue;
            }
            busy = true;
            lock.unlock();
            bool connected = true;
            try {
                client.connectTo(report.program);
            } catch (const std::runtime_error &) {
                connected = false;
            }
            lock.lock();
            busy = false;
            if (closing)
                return;
            if (!connected) {
                nextAttempt = clock.now() + RetryInterval;
                continue;
            }
            this->connected();
        }

        quint32 type = hostlink::ptData;
        Item item;
        if (initDue) {
            type = hostlink::ptInit;
            item.text = init;
            initDue = false;
        } else if (statusDue) {
            item.status = latestStatus;
            statusDue = false;
        } else {
            item = std::move(queue.front());
            queue.pop_front();
            queuedBytes -= item.text.size();
        }
        busy = true;
        busyWithStatus = item.status.has_value();
        if (!item.status)
            ++report.sent;
        lock.unlock();
        std::optional<qint32> answer;
        QByteArray failure;
        try {
            answer = item.status ? client.postStatus(*item.status, answerTimeoutMs)
                                 : client.sendPacket(type, item.text, answerTimeoutMs);
        } catch (const hostlink::TransportError &error) {
            client.disconnect();
            failure = error.what();
        }
        lock.lock();
        busy = false;
        nextRepeat = Steady::now() + StatusRepeat;
        // The stream has ended and counted this packet as unanswered.
        if (closing)
            return;
        if (!answer) {
            if (!item.status)
                ++report.unanswered;
            report.connected = false;
            nextAttempt = clock.now() + RetryInterval;
            if (!lost) {
                lost = true;
                ++report.wentAway;
                notices.append(name + " went away (" + failure + "); trying again every second");
            }
            continue;
        }
        if (!item.status) {
            if (*answer == 1)
                ++report.answeredOne;
            else if (*answer == 0)
                ++report.answeredZero;
            else if (*answer == -1)
                ++report.answeredMinusOne;
            else
                ++report.answeredOther;
        }
        if (lost)
            notices.append(name + " is back");
        else if (!answered && !runningAtStart)
            notices.append(name + " is running now");
        lost = false;
        answered = true;
    }
}

Fanout::Fanout(const QList<hostlink::Program> &programs, Clock &clock, Notice notice,
               int answerTimeoutMs)
    : clock_(clock), notice_(std::move(notice)), answerTimeoutMs_(answerTimeoutMs)
{
    for (const hostlink::Program program : programs) {
        auto target = std::make_shared<Target>();
        target->report.program = program;
        targets_.push_back(std::move(target));
    }
}

Fanout::~Fanout()
{
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        target->closing = true;
        target->wake.notify_all();
    }
    // A thread still waiting on a program ends when its wait does, on its own.
    for (qsizetype i = 0; i < qsizetype(threads_.size()); ++i) {
        const std::lock_guard lock(targets_[size_t(i)]->mutex);
        if (targets_[size_t(i)]->busy)
            threads_[size_t(i)].detach();
    }
    for (std::thread &thread : threads_) {
        if (thread.joinable())
            thread.join();
    }
}

int Fanout::connectAll()
{
    int running = 0;
    for (const std::shared_ptr<Target> &target : targets_) {
        hostlink::endpointPath(target->report.program); // throws when the directory is unsafe
        try {
            target->client.connectTo(target->report.program);
            target->connected();
            target->runningAtStart = true;
            ++running;
        } catch (const hostlink::EndpointError &) {
            // A listener of another user is no program of ours: nothing may go to it.
            throw;
        } catch (const std::runtime_error &) {
            // Not running (yet): the next attempt is due in a second.
            target->nextAttempt = clock_.now() + RetryInterval;
        }
    }
    for (const std::shared_ptr<Target> &target : targets_)
        threads_.emplace_back([target, &clock = clock_, timeout = answerTimeoutMs_] {
            target->feed(clock, timeout);
        });
    return running;
}

void Fanout::announce(const QByteArray &initText)
{
    tellNotices();
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        target->init = initText;
        // A program not connected gets it as it connects; DATA of the PIDs before is no use.
        target->initDue = target->report.connected;
        target->statusDue = target->report.connected && target->latestStatus;
        target->clearQueue();
        target->wake.notify_all();
    }
}

bool Fanout::everyProgramBehind() const
{
    bool taking = false;
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        if (!target->report.connected)
            continue;
        taking = true;
        if (qsizetype(target->queue.size()) < MaxQueuedPackets &&
            target->queuedBytes < MaxQueuedBytes)
            return false;
    }
    return taking;
}

void Fanout::deliver(const QByteArray &dataText)
{
    tellNotices();
    // The stream keeps the pace of the fastest program, so that a log sent faster than its
    // programs take it loses no row; a program that does not answer at all is behind alone.
    // Stopped meanwhile, the stream ends: this packet may go over the bound.
    bool stopped = false;
    while (!stopped && everyProgramBehind())
        stopped = !clock_.waitUntil(clock_.now() + std::chrono::milliseconds(5));
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        target->push({dataText, std::nullopt}, !stopped);
        target->wake.notify_all();
    }
}

void Fanout::status(const hostlink::HostStatus &status)
{
    tellNotices();
    // Never waited for: a status is small, and the oldest packets make room for it.
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        target->latestStatus = status;
        if (target->report.connected)
            target->push({status.encode(), status}, true);
        target->wake.notify_all();
    }
}

bool Fanout::settle(std::chrono::milliseconds most)
{
    const auto deadline = std::chrono::steady_clock::now() + most;
    bool all = true;
    for (const std::shared_ptr<Target> &target : targets_) {
        std::unique_lock lock(target->mutex);
        if (!target->done.wait_until(lock, deadline, [&] { return target->idle(); }))
            all = false;
    }
    tellNotices();
    return all;
}

void Fanout::finish(std::chrono::milliseconds most)
{
    // Half the time for what is queued; then a program still behind skips what it has not been
    // sent, and the rest goes to the packet it is answering, so that a slow program is not taken
    // for one that is gone.
    if (!settle(most / 2)) {
        for (const std::shared_ptr<Target> &target : targets_) {
            const std::lock_guard lock(target->mutex);
            target->clearQueue();
        }
        settle(most - most / 2);
    }
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        target->closing = true;
        if (target->busy && target->report.connected) {
            if (!target->busyWithStatus)
                ++target->report.unanswered;
            if (!target->lost) {
                ++target->report.wentAway;
                target->notices.append(nameOf(target->report.program) +
                                       " did not answer the last packet in time");
            }
        }
        target->clearQueue();
        target->wake.notify_all();
    }
    tellNotices();
}

QList<TargetReport> Fanout::reports() const
{
    QList<TargetReport> reports;
    for (const std::shared_ptr<Target> &target : targets_) {
        const std::lock_guard lock(target->mutex);
        reports.append(target->report);
    }
    return reports;
}

bool Fanout::anyWentAway() const
{
    for (const TargetReport &report : reports()) {
        if (report.wentAway > 0)
            return true;
    }
    return false;
}

void Fanout::tellNotices()
{
    for (const std::shared_ptr<Target> &target : targets_) {
        QByteArrayList notices;
        {
            const std::lock_guard lock(target->mutex);
            notices.swap(target->notices);
        }
        if (notice_) {
            for (const QByteArray &notice : std::as_const(notices))
                notice_(notice);
        }
    }
}

} // namespace hostcli

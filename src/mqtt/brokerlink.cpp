/*
 * Runs one MQTT client connection on a thread of its own and passes its results to the owning
 * thread through one shared State. The constructor checks the settings, creates the libmosquitto
 * client with the State as its user data, sets the callbacks and starts the thread last. The
 * thread loops: it connects, runs the library's network loop and waits longer between failed
 * attempts. The callbacks and the owner's calls all work under the State's one mutex. Events go
 * into an inbox, and an eventfd is bumped so the owner can wait on it in its own event loop. close
 * sets closing, wakes any retry wait and waits a bounded time for the thread to drain and
 * disconnect.
 */
#include "brokerlink.h"

#include <mosquitto.h>

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mqtt {

namespace {

// Keep-alive interval handed to mosquitto_connect on every attempt.
constexpr int KeepAliveSeconds = 10;
// Longest each mosquitto_loop call waits on the socket, so while connected a close is noticed
// within about this long.
constexpr int LoopWaitMs = 100;
// Debian's hashed directory of the CA certificates the system trusts.
constexpr const char *SystemCaPath = "/etc/ssl/certs";

// MOSQ_ERR_ERRNO means the real cause is in errno, so the system's text is used; any other code
// gets the library's own text.
QByteArray reasonOf(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

// Checked at construction, so a wrong path fails at once with a command-line message rather than
// later on the thread. Throws when the path is not a readable regular file, and adds "no such
// file" only when nothing exists there at all.
void checkReadable(const QByteArray &path, const char *what)
{
    const QFileInfo file(QString::fromLocal8Bit(path));
    if (!file.isFile() || !file.isReadable())
        throw SetupError(std::string("cannot read the ") + what + " " + path.toStdString() +
                         (file.exists() ? "" : ": no such file"));
}

// mosquitto_lib_init runs once per process, however many links are made.
void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

// Everything both threads touch. The thread's lambda holds its own shared_ptr to it, so a detached
// thread keeps it alive after the BrokerLink is gone. The destructor frees the client and the
// eventfd, whichever was made.
struct BrokerLink::State
{
    explicit State(LinkSettings chosen) : settings(std::move(chosen)) {}
    ~State()
    {
        if (mosq)
            mosquitto_destroy(mosq);
        if (wake >= 0)
            ::close(wake);
    }

    void run();
    void publishNow(const Message &message); // with mutex held, while connected
    void flushHeld();                        // with mutex held
    void push(LinkEvent event);              // with mutex held
    bool waitBeforeRetry(std::chrono::milliseconds delay);
    void finishClosing();
    void ackAtOnce();

    LinkSettings settings;
    mosquitto *mosq = nullptr;
    // The eventfd that push increments and takeEvents drains; -1 until the constructor opens it.
    int wake = -1;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool isConnected = false;
    bool failing = false; // told already that there is no connection
    // Publishes handed to the library and not yet confirmed by onPublish; set back to 0 on every
    // connection.
    int inFlight = 0;
    // Messages sent again on every connection, one per topic, in the order their topics were first
    // kept.
    std::vector<Message> kept;
    std::deque<std::pair<Message, bool>> held; // and whether it is replaceable
    // Events for the owner, oldest first, at most settings.inboxLimit of them.
    std::deque<LinkEvent> inbox;
    LinkCounts counts;
    // closing, farewell and closeBy are set once, by the first close; finished is set by
    // finishClosing and ends close's wait.
    bool closing = false;
    std::optional<Message> farewell;
    std::chrono::steady_clock::time_point closeBy;
    bool finished = false;
};

// On success the message counts as in flight until onPublish confirms it. When the library refuses
// it, the message is counted as dropped and not tried again.
void BrokerLink::State::publishNow(const Message &message)
{
    const int rc =
        mosquitto_publish(mosq, nullptr, message.topic.constData(), int(message.payload.size()),
                          message.payload.constData(), message.qos, message.retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++inFlight;
        ++counts.sent;
    } else {
        ++counts.dropped;
    }
}

// Moves held messages out, oldest first, while connected and under inFlightLimit. It is called
// after each confirmation, each connection and each keep, so the queue drains as room frees up.
void BrokerLink::State::flushHeld()
{
    while (isConnected && inFlight < settings.inFlightLimit && !held.empty()) {
        publishNow(held.front().first);
        held.pop_front();
    }
}

// Appends an event and adds 1 to the eventfd counter, so the descriptor reads as ready. When the
// inbox is at inboxLimit, the oldest received QoS 0 message makes room for the new event. If there
// is no such message, the new event is not stored.
void BrokerLink::State::push(LinkEvent event)
{
    if (int(inbox.size()) >= settings.inboxLimit) {
        const auto droppable = std::find_if(inbox.begin(), inbox.end(), [](const LinkEvent &e) {
            return e.kind == LinkEvent::Kind::Received && e.message.qos == 0;
        });
        if (droppable == inbox.end())
            return; // the owner takes nothing any more: only the newest facts matter then
        inbox.erase(droppable);
        ++counts.receivedDropped;
    }
    inbox.push_back(std::move(event));
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
}

// Sleeps for the delay unless close is called first. It returns false when closing ended the wait,
// and the caller then stops retrying.
bool BrokerLink::State::waitBeforeRetry(std::chrono::milliseconds delay)
{
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, delay, [this] { return closing; });
}

// The thread's body. Each pass connects, then runs the library loop until it fails or until
// closing has drained the queues. After a failure it reports once, waits and tries again. The
// delay doubles from FirstRetry up to LastRetry (500 ms, 1 s, 2 s … 30 s) and falls back to
// FirstRetry once the broker accepts a connection.
void BrokerLink::State::run()
{
    std::chrono::milliseconds retry = FirstRetry;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (closing)
                break;
        }
        // A blocking connect that close cannot interrupt, which is why close stops waiting after
        // its limit.
        const int rc = mosquitto_connect(mosq, settings.url.host.constData(), settings.url.port,
                                         KeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS) {
            const QByteArray reason = reasonOf(rc);
            {
                std::lock_guard lock(mutex);
                // Only the first failure in a row becomes an event; onConnect clears failing.
                if (!failing)
                    push({LinkEvent::Kind::Lost, reason, {}});
                failing = true;
            }
            if (!waitBeforeRetry(retry))
                break;
            retry = std::min<std::chrono::milliseconds>(retry * 2, LastRetry);
            continue;
        }
        int loop = MOSQ_ERR_SUCCESS;
        for (;;) {
            // Runs onConnect, onPublish and onMessage on this thread. Each of them takes the mutex
            // itself, so the mutex must not be held across this call.
            loop = mosquitto_loop(mosq, LoopWaitMs, 1);
            // Only a link with subscriptions reads a steady stream from the broker, so only then
            // is the quick acknowledgement renewed.
            if (!settings.subscriptions.isEmpty())
                ackAtOnce();
            std::unique_lock lock(mutex);
            // The delay resets only after the broker has accepted, not after a TCP connect that
            // the broker then refused.
            if (isConnected)
                retry = FirstRetry;
            if (loop != MOSQ_ERR_SUCCESS)
                break;
            if (closing) {
                // Drained means nothing is queued, no publish is waiting for its confirmation and
                // nothing is left in the library's write buffer.
                const bool drained = held.empty() && inFlight == 0 && !mosquitto_want_write(mosq);
                // The farewell goes out only once everything else has drained. It then becomes in
                // flight, so later passes wait for it to drain too before they disconnect.
                if (drained && farewell) {
                    publishNow(*farewell);
                    farewell.reset();
                } else if ((drained && !farewell) || std::chrono::steady_clock::now() >= closeBy) {
                    // Released because the loop below runs the callbacks, which lock the mutex.
                    lock.unlock();
                    mosquitto_disconnect(mosq);
                    // Lets the disconnection go out; the loop ends once the socket is closed.
                    while (mosquitto_loop(mosq, LoopWaitMs, 1) == MOSQ_ERR_SUCCESS &&
                           std::chrono::steady_clock::now() < closeBy)
                        ;
                    finishClosing();
                    return;
                }
            }
        }
        {
            std::lock_guard lock(mutex);
            // A loss is counted only for a connection the broker had accepted. Held messages were
            // meant for that connection and are dropped; kept ones are sent again on the next.
            if (isConnected) {
                isConnected = false;
                ++counts.losses;
                counts.dropped += qint64(held.size());
                held.clear();
            }
            // A failure during closing ends the thread without a Lost event.
            if (closing)
                break;
            if (!failing)
                push({LinkEvent::Kind::Lost, reasonOf(loop), {}});
            failing = true;
        }
        if (!waitBeforeRetry(retry))
            break;
        retry = std::min<std::chrono::milliseconds>(retry * 2, LastRetry);
    }
    finishClosing();
}

// Most brokers leave Nagle's algorithm on for their clients (Mosquitto's set_tcp_nodelay is off
// by default): the next message then waits in the broker until this side acknowledges the last,
// and Linux delays that acknowledgement by up to 40 ms. The kernel resets the quick mode as it
// pleases, so it is asked for again after every read.
void BrokerLink::State::ackAtOnce()
{
    // mosquitto_socket returns a negative value while there is no socket.
    const int socket = mosquitto_socket(mosq);
    const int on = 1;
    if (socket >= 0)
        ::setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Anything still held is counted as dropped. Setting finished and notifying releases close's wait.
void BrokerLink::State::finishClosing()
{
    std::lock_guard lock(mutex);
    isConnected = false;
    counts.dropped += qint64(held.size());
    held.clear();
    finished = true;
    changed.notify_all();
}

namespace {

// Recovers the State that was passed to mosquitto_new as user data.
BrokerLink::State &stateOf(void *object)
{
    return *static_cast<BrokerLink::State *>(object);
}

// A non-zero rc is the broker's refusal code. The whole handler runs under the mutex, so the
// owner's keep and post see the connection and the resent kept messages as one step.
void onConnect(mosquitto *mosq, void *object, int rc)
{
    BrokerLink::State &state = stateOf(object);
    std::lock_guard lock(state.mutex);
    if (rc != 0) {
        if (!state.failing)
            state.push({LinkEvent::Kind::Refused, mosquitto_connack_string(rc), {}});
        state.failing = true;
        return;
    }
    state.isConnected = true;
    state.failing = false;
    // Confirmations for the old connection will never come, so the count starts again from zero.
    state.inFlight = 0;
    ++state.counts.connections;
    // Kept messages first, so that the subscription's retained copies are ours.
    for (const Message &message : state.kept)
        state.publishNow(message);
    // One request for all topics: the broker takes them together, so that whatever the first
    // retained message tells, the other topics are already listened to.
    std::vector<char *> topics;
    // The const_cast only fits the library's char* parameter; the byte arrays stay in settings for
    // the whole call. The subscriptions are requested with QoS 1.
    for (const QByteArray &topic : state.settings.subscriptions)
        topics.push_back(const_cast<char *>(topic.constData()));
    if (!topics.empty())
        mosquitto_subscribe_multiple(mosq, nullptr, int(topics.size()), topics.data(), 1, 0,
                                     nullptr);
    state.flushHeld();
    // Pushed last, so by the time the owner hears of the connection the kept messages have already
    // been handed to the library.
    state.push({LinkEvent::Kind::Connected, {}, {}});
}

void onPublish(mosquitto *, void *object, int)
{
    BrokerLink::State &state = stateOf(object);
    std::lock_guard lock(state.mutex);
    // Clamped at zero, so a confirmation arriving after inFlight was reset can never make the
    // count negative.
    state.inFlight = std::max(0, state.inFlight - 1);
    state.flushHeld();
}

void onMessage(mosquitto *, void *object, const mosquitto_message *message)
{
    BrokerLink::State &state = stateOf(object);
    // The topic and payload are copied out, so the event owns its bytes after the callback
    // returns.
    Message received{message->topic,
                     QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                     message->qos, message->retain};
    std::lock_guard lock(state.mutex);
    state.push({LinkEvent::Kind::Received, {}, std::move(received)});
}

} // namespace

// All checks come before any library call, so bad settings throw with nothing to clean up.
BrokerLink::BrokerLink(LinkSettings settings) : state_(std::make_shared<State>(std::move(settings)))
{
    State &state = *state_;
    const LinkSettings &s = state.settings;
    if (s.password && s.url.user.isEmpty())
        throw SetupError("a password needs a user name: write it in the URL, like "
                         "mqtt://USER@host/prefix");
    // isLocal lets a plain password go to a broker on this computer.
    if (s.password && !s.url.tls && !s.url.isLocal() && !s.allowPlainPassword)
        throw SetupError("the password would cross the network unencrypted to " +
                         s.url.host.toStdString() +
                         ": use mqtts://, or --allow-plain-password if you must");
    if (!s.caFile.isEmpty())
        checkReadable(s.caFile, "CA file");
    if (!s.certFile.isEmpty() || !s.keyFile.isEmpty()) {
        if (s.certFile.isEmpty() || s.keyFile.isEmpty())
            throw SetupError("a client certificate needs both --cert FILE and --key FILE");
        checkReadable(s.certFile, "client certificate");
        checkReadable(s.keyFile, "client key");
    }
    if (!s.url.tls && (!s.caFile.isEmpty() || !s.certFile.isEmpty()))
        throw SetupError("--cafile, --cert and --key are for mqtts:// URLs");

    initialiseLibrary();
    // Non-blocking, so the read in takeEvents returns at once even when nothing was written.
    state.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    state.mosq =
        mosquitto_new(s.clientId.isEmpty() ? nullptr : s.clientId.constData(), true, &state);
    // Either failure leaves errno set. The State's destructor frees whichever part was made.
    if (state.wake < 0 || !state.mosq)
        throw SetupError(std::string("cannot set up the broker connection: ") +
                         std::strerror(errno));
    mosquitto_threaded_set(state.mosq, true);
    // Turns off delayed sending on this side; ackAtOnce deals with the broker's side.
    mosquitto_int_option(state.mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(state.mosq, onConnect);
    mosquitto_publish_callback_set(state.mosq, onPublish);
    mosquitto_message_callback_set(state.mosq, onMessage);
    if (!s.url.user.isEmpty())
        mosquitto_username_pw_set(state.mosq, s.url.user.constData(),
                                  s.password ? s.password->constData() : nullptr);
    if (s.will)
        mosquitto_will_set(state.mosq, s.will->topic.constData(), int(s.will->payload.size()),
                           s.will->payload.constData(), s.will->qos, s.will->retain);
    if (s.url.tls) {
        const int rc =
            mosquitto_tls_set(state.mosq, s.caFile.isEmpty() ? nullptr : s.caFile.constData(),
                              s.caFile.isEmpty() ? SystemCaPath : nullptr,
                              s.certFile.isEmpty() ? nullptr : s.certFile.constData(),
                              s.keyFile.isEmpty() ? nullptr : s.keyFile.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            throw SetupError("cannot use the TLS settings: " + reasonOf(rc).toStdString());
    }
    // The lambda captures its own copy of the shared_ptr, so the State outlives a detached thread.
    thread_ = std::thread([state = state_] { state->run(); });
}

BrokerLink::~BrokerLink()
{
    // A zero limit disconnects without draining; the extra second in close still bounds how long
    // destruction waits.
    close(std::nullopt, std::chrono::milliseconds(0));
}

// Records the message for future connections, replacing any on the same topic. When connected it
// is also queued now, non-replaceable, behind anything already held.
void BrokerLink::keep(Message message)
{
    State &state = *state_;
    std::lock_guard lock(state.mutex);
    const auto same = std::find_if(state.kept.begin(), state.kept.end(),
                                   [&](const Message &m) { return m.topic == message.topic; });
    if (same != state.kept.end())
        *same = message;
    else
        state.kept.push_back(message);
    if (state.isConnected)
        state.held.emplace_back(std::move(message), false);
    state.flushHeld();
}

void BrokerLink::post(Message message, bool replaceable)
{
    State &state = *state_;
    std::lock_guard lock(state.mutex);
    // Nothing is queued for a later connection; only kept messages survive a disconnection.
    if (!state.isConnected || state.closing) {
        ++state.counts.dropped;
        return;
    }
    // Sent at once only when nothing is waiting, so a new message never passes older held ones.
    if (state.held.empty() && state.inFlight < state.settings.inFlightLimit) {
        state.publishNow(message);
        return;
    }
    // A replaceable message gives its payload to a waiting replaceable one on the same topic,
    // which keeps its place in the queue. The older value counts as dropped.
    if (replaceable) {
        for (auto &[waiting, canReplace] : state.held) {
            if (canReplace && waiting.topic == message.topic) {
                waiting.payload = std::move(message.payload);
                ++state.counts.dropped;
                return;
            }
        }
    }
    // At holdLimit the oldest waiting message is discarded. With the default of 256, the 257th
    // message pushes out the first.
    if (int(state.held.size()) >= state.settings.holdLimit) {
        state.held.pop_front();
        ++state.counts.dropped;
    }
    state.held.emplace_back(std::move(message), replaceable);
}

int BrokerLink::eventDescriptor() const
{
    return state_->wake;
}

// Reading the eventfd sets its counter to zero, so the descriptor stops being readable until the
// next push. received counts only the messages the owner actually takes here.
std::vector<LinkEvent> BrokerLink::takeEvents()
{
    State &state = *state_;
    std::lock_guard lock(state.mutex);
    quint64 count = 0;
    [[maybe_unused]] const ssize_t read = ::read(state.wake, &count, sizeof count);
    std::vector<LinkEvent> events(std::make_move_iterator(state.inbox.begin()),
                                  std::make_move_iterator(state.inbox.end()));
    state.inbox.clear();
    for (const LinkEvent &event : events)
        state.counts.received += event.kind == LinkEvent::Kind::Received ? 1 : 0;
    return events;
}

LinkCounts BrokerLink::counts() const
{
    std::lock_guard lock(state_->mutex);
    return state_->counts;
}

bool BrokerLink::connected() const
{
    std::lock_guard lock(state_->mutex);
    return state_->isConnected;
}

// Only the first call sets the farewell and the deadline. Later calls wait again on the same
// deadline, and they return at once once the thread has finished. The notify also wakes
// waitBeforeRetry.
void BrokerLink::close(const std::optional<Message> &farewell, std::chrono::milliseconds limit)
{
    State &state = *state_;
    std::unique_lock lock(state.mutex);
    if (!state.closing) {
        state.closing = true;
        state.farewell = farewell;
        state.closeBy = std::chrono::steady_clock::now() + limit;
        state.changed.notify_all();
    }
    // A connection attempt to a silent host cannot be cut short: after the limit and a little
    // more the thread is left to end on its own, owning what it uses.
    const bool ended = state.changed.wait_until(lock, state.closeBy + std::chrono::seconds(1),
                                                [&] { return state.finished; });
    lock.unlock();
    // Joined if the thread finished in time; otherwise detached, still holding its share of the
    // State.
    if (thread_.joinable()) {
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }
}

} // namespace mqtt

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <signal.h>

namespace obd {

// The link to the adapter cannot be opened, or is gone.
class LinkError : public std::runtime_error
{
public:
    enum class Kind {
        Missing,    // no such device, host or listener
        Permission, // the device is there but not ours to open
        Unusable,   // not a serial port, a bad address, a speed the port refuses
        Lost,       // unplugged, the connection closed, or no answer any more
        Stopped,    // a stop signal came during the wait
    };
    LinkError(Kind kind, const std::string &message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A byte stream to an adapter that ends each answer with a prompt '>': a serial port or a TCP
// connection.
class Link
{
public:
    // An ELM327's longest answer (a long multi-frame message with headers) is a few KB.
    static constexpr qsizetype MaxAnswerBytes = 8192;

    virtual ~Link() = default;
    // Throws LinkError (Lost).
    virtual void write(QByteArrayView bytes) = 0;
    // The text up to the byte end (without it); nothing when end does not come within
    // timeoutMs. Throws LinkError (Lost) when the link is gone, or when more than MaxAnswerBytes
    // come without it.
    virtual std::optional<QByteArray> readTo(char end, int timeoutMs) = 0;
    // The text up to the adapter's prompt '>'.
    std::optional<QByteArray> readToPrompt(int timeoutMs) { return readTo('>', timeoutMs); }
    // Throws away whatever has arrived and not been read.
    virtual void discardInput() = 0;
    // What arrived without a prompt at the last time-out, to name a device that talks nonsense.
    virtual QByteArray leftover() const = 0;
    // Goes over to another serial speed once what was written has gone out; false when the link
    // has no serial speed (TCP) or the port does not take this one.
    virtual bool setSpeed(int baud) = 0;
};

// A file descriptor link: reads wait with the given signal mask, so that a stop signal blocked
// elsewhere gets through while the adapter is awaited, and ends the read (LinkError Stopped).
class FdLink : public Link
{
public:
    FdLink(int fd, const sigset_t *waitMask);
    ~FdLink() override;
    FdLink(const FdLink &) = delete;
    FdLink &operator=(const FdLink &) = delete;

    void write(QByteArrayView bytes) override;
    std::optional<QByteArray> readTo(char end, int timeoutMs) override;
    void discardInput() override;
    QByteArray leftover() const override { return leftover_; }
    bool setSpeed(int baud) override;

private:
    // Reads what is there, waiting at most timeoutMs for the first byte.
    bool readSome(int timeoutMs);

    int fd_;
    const sigset_t *waitMask_;
    QByteArray pending_;
    QByteArray leftover_;
};

// Whether the serial ports take baud.
bool isSerialSpeed(int baud);
// The serial speeds tried, in order, when none is given.
const QList<int> &probeSpeeds();
// The speeds an adapter is asked to go over to after the set-up (AT BRD), slowest first.
const QList<int> &raiseSpeeds();
// The ELM327's divisor for baud: its speed is 4000 kbps divided by it, a few per cent off at most.
int baudDivisor(int baud);
// The probe speeds in a sentence: "38400, 9600, 115200, 230400" lastSeparator "500000".
QByteArray probeSpeedsText(QByteArrayView lastSeparator);

// Whether PORT names a TCP adapter: "tcp:HOST:PORT".
bool isTcpPort(QByteArrayView port);

// Opens a serial device raw, 8N1, without flow control, at baud. Throws LinkError.
std::unique_ptr<Link> openSerialLink(const QByteArray &path, int baud, const sigset_t *waitMask);
// Connects to "tcp:HOST:PORT" within timeoutMs. Throws LinkError.
std::unique_ptr<Link> openTcpLink(const QByteArray &port, int timeoutMs, const sigset_t *waitMask);

// Opens the adapter's link at a serial speed (TCP links take 0). Throws LinkError.
using LinkOpener = std::function<std::unique_ptr<Link>(int baud)>;

// The speeds to open PORT at, in order: 0 for TCP, the speed given, or the last one that worked
// followed by the probe speeds.
QList<int> speedsToTry(QByteArrayView port, std::optional<int> baud, int lastBaud);

struct OpenedLink
{
    std::unique_ptr<Link> link;
    int baud = 0;
};

// The link opened at each speed in turn until answers() takes it; nothing when no speed does.
// Throws the opener's LinkError.
std::optional<OpenedLink> probeLink(const QList<int> &speeds, const LinkOpener &open,
                                    const std::function<bool(Link &)> &answers);

} // namespace obd

#pragma once

#include "adapterlink.h"
#include "elmreply.h"

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <map>
#include <optional>

namespace obd {

// The protocols an ELM327 speaks, by the number ATSP and ATDPN use.
bool isCanProtocol(char protocol);

// A conversation with an ELM327-class adapter over a link: commands and their answers, the
// set-up, and OBD requests read as the adapter prints them.
class ElmSession
{
public:
    static constexpr int CommandTimeoutMs = 2000;
    static constexpr int ResetTimeoutMs = 5000;
    // A search through the protocols, slow inits and all, takes a real adapter up to about 15 s.
    static constexpr int SearchTimeoutMs = 30000;
    static constexpr int RequestTimeoutMs = 5000;
    // How long the adapter waits at a new serial speed, first for us to follow before it sends
    // its identity, then for our return (AT BRT, in steps of 5 ms; 75 ms at power-up): a USB or
    // Bluetooth serial port on a busy computer may need more than that.
    static constexpr int HandshakeMs = 200;

    enum class SpeedChange {
        Raised,  // the link runs at the new speed
        Refused, // the adapter does not know AT BRD, or the port does not take the speed
        Failed,  // the identity did not come through: back at the old speed, the adapter answering
    };

    explicit ElmSession(Link &link) : link_(link) {}

    // The most any answer is waited for from now, in ms: the time left to a deadline.
    void setTimeLimit(std::function<int()> msLeft) { msLeft_ = std::move(msLeft); }

    // Asks an adapter in any state who it is. Its identity ("ELM327 v1.5") when it is an
    // ELM327 or a clone of one; nothing otherwise. Throws LinkError.
    std::optional<QByteArray> identify(int timeoutMs);
    // What the device said to the last identify, to name one that is no ELM327.
    const QByteArray &heard() const { return heard_; }
    // Whether that answer ended with a prompt; one cut by the time limit tells no identity.
    bool heardWhole() const { return heardWhole_; }

    // Resets the adapter and sets it up for reading: echo, line feeds and spaces off, headers
    // on, adaptive timing, and the protocol ('0' searches). Returns the identity it gives at
    // the reset. A warm start (ATWS) keeps a serial speed the adapter was raised to, where ATZ
    // would take it back to its power-up speed behind our back. Throws LinkError.
    QByteArray configure(char protocol, bool warmStart = false);

    // Sets the waits of the speed handshake to HandshakeMs; false when the adapter refuses it.
    // Throws LinkError.
    bool setHandshakeTime();
    // Asks the adapter to go over from the serial speed from to to (AT BRD) and follows its
    // handshake: "OK" at the old speed, its identity at the new one, our return, "OK" again.
    // Without the return the adapter goes back by itself after its wait. Throws LinkError when
    // it answers at neither speed afterwards.
    SpeedChange changeSpeed(int from, int to);

    // After a first answer from the car: the protocol found, as ATDPN and ATDP tell.
    void readProtocol();
    char protocol() const { return protocol_; }
    // "ISO 15765-4 (CAN 11/500)"
    const QByteArray &protocolName() const { return protocolName_; }
    const ElmFraming &framing() const { return framing_; }

    // The adapter's reading of the voltage at its plug (ATRV). Throws LinkError.
    std::optional<double> voltage();

    // Sends an OBD request ("010C0D") and reads the answer. Throws LinkError, also when no
    // prompt comes in time.
    //
    // A request whose last answer came in single frames ends with the count of them ("010C1"),
    // so that the adapter returns once they came instead of waiting out its timer for more.
    // An adapter that refuses or mistakes the count (the request with it fails, without it
    // reads) is asked without from then on; a count that no longer fits is learnt again.
    ElmReply request(const QByteArray &hex, int timeoutMs = RequestTimeoutMs);
    // Whether requests still end with their count of answers; set up with counting on.
    bool countsAnswers() const { return counts_; }
    // Whether the request goes with its count.
    bool counted(const QByteArray &hex) const { return counts_ && answers_.contains(hex); }
    void setCountsAnswers(bool on) { counts_ = on; }

    // The adapter's wait for an answer, and after the last one for more (ATST, in steps of
    // 4 ms up to 1020 ms). False when the adapter refuses it. Throws LinkError.
    bool setAnswerTimeout(int ms);

    // The answer lines of a command. Throws LinkError, also when no prompt comes in time.
    QByteArrayList command(const QByteArray &text, int timeoutMs = CommandTimeoutMs);

private:
    // timeoutMs, or less when the time limit comes first.
    int limited(int timeoutMs) const;
    // After a failed speed change: the link back at baud and the adapter answering ATI there.
    SpeedChange resync(int baud);
    QByteArray exchange(const QByteArray &text, int timeoutMs);
    // A setting command; whether the adapter took it.
    bool setting(const QByteArray &text);
    void learnCount(const QByteArray &hex, const ElmReply &reply);

    Link &link_;
    ElmFraming framing_;
    char protocol_ = '0';
    QByteArray protocolName_;
    QByteArray heard_;
    QByteArray identity_; // as the adapter gave it at the reset or to ATI; empty when it did not
    bool heardWhole_ = false;
    std::function<int()> msLeft_;
    bool counts_ = true;
    std::map<QByteArray, int> answers_; // the count of single-frame answers of each request
};

} // namespace obd

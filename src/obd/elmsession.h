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
    // the reset. Throws LinkError.
    QByteArray configure(char protocol);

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
    QByteArray exchange(const QByteArray &text, int timeoutMs);
    // A setting command; whether the adapter took it.
    bool setting(const QByteArray &text);
    void learnCount(const QByteArray &hex, const ElmReply &reply);

    Link &link_;
    ElmFraming framing_;
    char protocol_ = '0';
    QByteArray protocolName_;
    QByteArray heard_;
    bool heardWhole_ = false;
    std::function<int()> msLeft_;
    bool counts_ = true;
    std::map<QByteArray, int> answers_; // the count of single-frame answers of each request
};

} // namespace obd

#pragma once

#include "adapterlink.h"
#include "elmreply.h"

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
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
    ElmReply request(const QByteArray &hex, int timeoutMs = RequestTimeoutMs);

    // The answer lines of a command. Throws LinkError, also when no prompt comes in time.
    QByteArrayList command(const QByteArray &text, int timeoutMs = CommandTimeoutMs);

private:
    QByteArray exchange(const QByteArray &text, int timeoutMs);
    // A setting command; whether the adapter took it.
    bool setting(const QByteArray &text);

    Link &link_;
    ElmFraming framing_;
    char protocol_ = '0';
    QByteArray protocolName_;
    QByteArray heard_;
    bool heardWhole_ = false;
    std::function<int()> msLeft_;
};

} // namespace obd

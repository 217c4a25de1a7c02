#include "elmsession.h"

#include <algorithm>

namespace obd {

namespace {

// The identity line among the answer lines: "ELM327 v1.5", "ELM327 v2.1", ...
std::optional<QByteArray> identityIn(const QByteArrayList &lines)
{
    for (const QByteArray &line : lines) {
        if (line.toUpper().contains("ELM"))
            return line;
    }
    return std::nullopt;
}

// The argument of a setting that takes one byte: two hex digits, as in ATST19.
QByteArray hexByte(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

} // namespace

bool isCanProtocol(char protocol)
{
    return (protocol >= '6' && protocol <= '9') || (protocol >= 'A' && protocol <= 'C');
}

int ElmSession::limited(int timeoutMs) const
{
    return msLeft_ ? std::min(timeoutMs, msLeft_()) : timeoutMs;
}

QByteArray ElmSession::exchange(const QByteArray &text, int timeoutMs)
{
    timeoutMs = limited(timeoutMs);
    link_.discardInput();
    link_.write(text + '\r');
    const std::optional<QByteArray> answer = link_.readToPrompt(timeoutMs);
    if (!answer)
        throw LinkError(LinkError::Kind::Lost,
                        "no answer from the adapter to " + text.toStdString() + " within " +
                            QByteArray::number(timeoutMs / 1000.0).toStdString() + " s");
    return *answer;
}

QByteArrayList ElmSession::command(const QByteArray &text, int timeoutMs)
{
    return elmLines(exchange(text, timeoutMs), text);
}

std::optional<QByteArray> ElmSession::identify(int timeoutMs)
{
    // A bare return ends whatever the adapter was busy with, or a half-typed line.
    link_.discardInput();
    link_.write("\r");
    link_.readToPrompt(timeoutMs / 2);
    link_.discardInput();
    link_.write("ATI\r");
    const std::optional<QByteArray> answer = link_.readToPrompt(timeoutMs);
    heard_ = answer ? *answer : link_.leftover();
    heardWhole_ = answer.has_value();
    if (!answer)
        return std::nullopt;
    return identityIn(elmLines(*answer, "ATI"));
}

bool ElmSession::setting(const QByteArray &text)
{
    // An answer spoilt by line noise is neither "OK" nor "?": the setting is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QByteArrayList lines = command(text);
        if (lines.contains("OK"))
            return true;
        if (lines.contains("?"))
            return false;
    }
    return false;
}

QByteArray ElmSession::configure(char protocol, bool warmStart)
{
    answers_.clear();
    const QByteArrayList reset = command(warmStart ? "ATWS" : "ATZ", ResetTimeoutMs);
    identity_ = identityIn(reset).value_or(QByteArray());
    // A clone may lack any of these and answer "?"; that is taken as it comes.
    setting("ATE0");
    setting("ATL0");
    setting("ATS0");
    framing_.headers = setting("ATH1");
    setting("ATAT1");
    setting(QByteArray("ATSP") + protocol);
    protocol_ = protocol;
    framing_.can = protocol == '0' || isCanProtocol(protocol);
    if (identity_.isEmpty())
        identity_ = identityIn(command("ATI")).value_or(QByteArray());
    return identity_.isEmpty() ? QByteArray("an ELM327") : identity_;
}

void ElmSession::readProtocol()
{
    for (const QByteArray &line : command("ATDPN")) {
        const QByteArray number = line.startsWith('A') && line.size() == 2 ? line.mid(1) : line;
        if (number.size() == 1 && number[0] != '0') {
            protocol_ = number[0];
            framing_.can = isCanProtocol(protocol_);
        }
    }
    const QByteArrayList described = command("ATDP");
    protocolName_ = described.isEmpty() ? QByteArray("protocol ") + protocol_ : described.first();
    if (protocolName_.startsWith("AUTO, "))
        protocolName_ = protocolName_.mid(6);
}

std::optional<double> ElmSession::voltage()
{
    for (QByteArray line : command("ATRV")) {
        if (line.endsWith('V') || line.endsWith('v'))
            line.chop(1);
        bool ok = false;
        const double volts = line.toDouble(&ok);
        if (ok)
            return volts;
    }
    return std::nullopt;
}

void ElmSession::learnCount(const QByteArray &hex, const ElmReply &reply)
{
    // A message over seven bytes takes several CAN frames: how the adapter counts those is
    // left to it, and the count is not given.
    constexpr qsizetype MostRequests = 256;
    const bool single =
        std::all_of(reply.messages.begin(), reply.messages.end(),
                    [](const EcuMessage &message) { return message.bytes.size() <= 7; });
    if (reply.kind != ElmReply::Kind::Data || !single || reply.messages.isEmpty() ||
        reply.messages.size() > 15) {
        answers_.erase(hex);
        return;
    }
    if (qsizetype(answers_.size()) >= MostRequests && !answers_.contains(hex))
        answers_.clear();
    answers_[hex] = int(reply.messages.size());
}

ElmReply ElmSession::request(const QByteArray &hex, int timeoutMs)
{
    const auto known = counts_ ? answers_.find(hex) : answers_.end();
    if (known != answers_.end()) {
        const QByteArray counted = hex + QByteArray::number(known->second, 16).toUpper();
        const ElmReply reply = parseElmReply(exchange(counted, timeoutMs), counted, framing_);
        switch (reply.kind) {
        case ElmReply::Kind::Data:
            learnCount(hex, reply);
            return reply;
        case ElmReply::Kind::UnableToConnect:
        case ElmReply::Kind::Restarted:
            return reply;
        case ElmReply::Kind::NoData:
        case ElmReply::Kind::Error:
        case ElmReply::Kind::Unreadable:
            break;
        }
        // A bus error ("CAN ERROR", "BUS BUSY") passes; "?", no data or an answer that does
        // not read where the request without the count reads is the count's doing.
        const bool mistaken = reply.kind != ElmReply::Kind::Error || reply.text.contains('?');
        const ElmReply plain = parseElmReply(exchange(hex, timeoutMs), hex, framing_);
        if (plain.kind == ElmReply::Kind::Data && mistaken)
            counts_ = false;
        learnCount(hex, plain);
        return plain;
    }
    const ElmReply reply = parseElmReply(exchange(hex, timeoutMs), hex, framing_);
    learnCount(hex, reply);
    return reply;
}

bool ElmSession::setAnswerTimeout(int ms)
{
    const int steps = std::clamp((ms + 3) / 4, 1, 255);
    return setting("ATST" + hexByte(steps));
}

bool ElmSession::setHandshakeTime()
{
    return setting("ATBRT" + hexByte(HandshakeMs / 5));
}

ElmSession::SpeedChange ElmSession::changeSpeed(int from, int to)
{
    // The port is tried first: the adapter must never wait at a speed we cannot follow.
    if (!link_.setSpeed(to) || !link_.setSpeed(from))
        return SpeedChange::Refused;
    const QByteArray text = "ATBRD" + hexByte(baudDivisor(to));
    link_.discardInput();
    link_.write(text + '\r');
    // "OK" ends with a return, not a prompt; "?" with a prompt. A stuck echo comes first.
    constexpr int MostLines = 4;
    bool accepted = false;
    for (int line = 0; line < MostLines && !accepted; ++line) {
        const std::optional<QByteArray> answer = link_.readTo('\r', limited(CommandTimeoutMs));
        if (!answer)
            return resync(from);
        if (answer->contains('?')) {
            link_.readToPrompt(limited(CommandTimeoutMs));
            return SpeedChange::Refused;
        }
        accepted = answer->trimmed() == "OK";
    }
    if (!accepted || !link_.setSpeed(to))
        return resync(from);
    // The identity comes once the adapter's first wait is over; line feeds may come between.
    QByteArray heard;
    for (int line = 0; line < MostLines && heard.isEmpty(); ++line) {
        const std::optional<QByteArray> answer = link_.readTo('\r', limited(3 * HandshakeMs));
        if (!answer)
            break;
        heard = answer->trimmed();
    }
    const bool same = identity_.isEmpty() ? heard.toUpper().contains("ELM") : heard == identity_;
    if (!same)
        return resync(from);
    link_.write("\r");
    for (int line = 0; line < MostLines; ++line) {
        const std::optional<QByteArray> answer = link_.readTo('\r', limited(CommandTimeoutMs));
        if (!answer)
            break;
        if (answer->trimmed() == "OK") {
            // The prompt that follows, where the adapter sends one.
            link_.readToPrompt(limited(HandshakeMs));
            return SpeedChange::Raised;
        }
    }
    return resync(from);
}

ElmSession::SpeedChange ElmSession::resync(int baud)
{
    link_.setSpeed(baud);
    // The adapter goes back once its wait for our return is over: what comes until then is
    // noise of the other speed.
    link_.readToPrompt(limited(2 * HandshakeMs));
    // Noise may have started a line at the adapter that spoils the first ATI.
    constexpr int Attempts = 3;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        link_.discardInput();
        link_.write("ATI\r");
        const std::optional<QByteArray> answer = link_.readToPrompt(limited(CommandTimeoutMs));
        if (answer && identityIn(elmLines(*answer, "ATI")))
            return SpeedChange::Failed;
    }
    throw LinkError(LinkError::Kind::Lost, "the adapter no longer answers at " +
                                               std::to_string(baud) + " baud after a speed change");
}

} // namespace obd

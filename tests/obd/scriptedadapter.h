#pragma once

#include "elmlink.h"

#include "fakeclock.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMap>

#include <memory>

// An ELM327 and a car behind it, scripted in memory as the datasheet and the standard describe
// them, on the fake clock: each OBD request takes the latency. Faults are set by hand.
class ScriptedAdapter
{
public:
    explicit ScriptedAdapter(FakeClock &clock) : clock_(clock) {}

    // The car: Mode 01 data by PID, and PIDs its bitmaps claim that never answer.
    QMap<quint8, QByteArray> pids;
    QList<quint8> silentPids;
    bool can = true; // CAN 11-bit at 500 kbit/s; otherwise ISO 9141-2, one PID a request

    QByteArray identity = "ELM327 v1.5";
    bool echoStuck = false;      // a clone that echoes after ATE0
    bool headersIgnored = false; // a clone that answers ATH1 with "?"
    int answerBaud = 0;          // 0: any speed; otherwise others give line noise
    bool garbage = false;        // not an ELM327 at all: bytes without a prompt
    QByteArray foreign;          // not an ELM327 either: this answer, with a prompt, to all
    QByteArrayList spoilt;       // commands whose next answer line noise spoils
    hostcli::Instant latency = std::chrono::milliseconds(50);

    // The next OBD requests answer these instead of the car; an empty one lets the car answer.
    QByteArrayList faults;
    // The adapter is away (its links dead, opening fails) from goneFrom to goneUntil.
    hostcli::Instant goneFrom = hostcli::Instant::max();
    hostcli::Instant goneUntil = hostcli::Instant::max();

    // What the adapter has been sent, and the speeds it was opened at.
    QByteArrayList commands;
    QList<int> openedBauds;

    // The ignition goes off: the next searches find no car.
    void ignitionOff(int searches)
    {
        connected_ = false;
        unableToConnect_ = searches;
    }
    void setUnableToConnect(int searches) { unableToConnect_ = searches; }

    bool gone() const { return clock_.now() >= goneFrom && clock_.now() < goneUntil; }
    // Whether a link opened at that moment has been cut since.
    bool cutSince(hostcli::Instant opened) const
    {
        return gone() || (opened < goneFrom && clock_.now() >= goneFrom);
    }

    std::unique_ptr<hostcli::ElmLink> open(int baud);
    QByteArray answer(const QByteArray &command, int baud);
    FakeClock &clock() { return clock_; }

private:
    QByteArray obd(const QByteArray &request);
    QByteArray frames(const QByteArray &bytes) const;
    QByteArray hex(const QByteArray &bytes) const;

    FakeClock &clock_;
    bool echo_ = true;
    bool headers_ = false;
    bool spaces_ = true;
    bool connected_ = false;
    int unableToConnect_ = 0;
};

class ScriptedLink : public hostcli::ElmLink
{
public:
    ScriptedLink(ScriptedAdapter &adapter, int baud)
        : adapter_(adapter), baud_(baud), opened_(adapter.clock().now())
    {}

    void write(QByteArrayView bytes) override
    {
        check();
        for (const char c : bytes) {
            if (c != '\r') {
                line_ += c;
                continue;
            }
            output_ += adapter_.answer(line_, baud_);
            line_.clear();
        }
    }
    std::optional<QByteArray> readToPrompt(int timeoutMs) override
    {
        check();
        const qsizetype prompt = output_.indexOf('>');
        if (prompt < 0) {
            leftover_ = output_;
            output_.clear();
            adapter_.clock().advance(std::chrono::milliseconds(timeoutMs));
            return std::nullopt;
        }
        QByteArray text = output_.left(prompt);
        output_.remove(0, prompt + 1);
        return text;
    }
    void discardInput() override { output_.clear(); }
    QByteArray leftover() const override { return leftover_; }

private:
    void check() const
    {
        if (adapter_.cutSince(opened_))
            throw hostcli::LinkError(hostcli::LinkError::Kind::Lost, "Input/output error");
    }

    ScriptedAdapter &adapter_;
    int baud_;
    hostcli::Instant opened_;
    QByteArray line_;
    QByteArray output_;
    QByteArray leftover_;
};

inline std::unique_ptr<hostcli::ElmLink> ScriptedAdapter::open(int baud)
{
    openedBauds.append(baud);
    if (gone())
        throw hostcli::LinkError(hostcli::LinkError::Kind::Missing, "No such file or directory");
    return std::make_unique<ScriptedLink>(*this, baud);
}

inline QByteArray ScriptedAdapter::hex(const QByteArray &bytes) const
{
    return spaces_ ? bytes.toHex(' ').toUpper() : bytes.toHex().toUpper();
}

inline QByteArray ScriptedAdapter::frames(const QByteArray &bytes) const
{
    const QByteArray space = spaces_ ? " " : "";
    QByteArrayList lines;
    if (!can) {
        // Priority, receiver, sender; then a checksum (not checked by readers).
        const QByteArray body = hex(bytes);
        lines.append(headers_ ? "48" + space + "6B" + space + "10" + space + body + space + "00"
                              : body);
        return lines.join('\r');
    }
    if (bytes.size() <= 7) {
        lines.append(headers_ ? "7E8" + space + hex(QByteArray(1, char(bytes.size())) + bytes)
                              : hex(bytes));
        return lines.join('\r');
    }
    if (headers_) {
        QByteArray first(1, char(0x10 | (bytes.size() >> 8)));
        first += char(bytes.size() & 0xFF);
        lines.append("7E8" + space + hex(first + bytes.left(6)));
        int sequence = 1;
        for (qsizetype at = 6; at < bytes.size(); at += 7, ++sequence)
            lines.append("7E8" + space +
                         hex(QByteArray(1, char(0x20 | (sequence & 0x0F))) + bytes.mid(at, 7)));
    } else {
        lines.append(QByteArray::number(bytes.size(), 16).toUpper().rightJustified(3, '0'));
        lines.append("0:" + space + hex(bytes.left(6)));
        int sequence = 1;
        for (qsizetype at = 6; at < bytes.size(); at += 7, ++sequence)
            lines.append(QByteArray::number(sequence & 0x0F, 16).toUpper() + ':' + space +
                         hex(bytes.mid(at, 7)));
    }
    return lines.join('\r');
}

inline QByteArray ScriptedAdapter::obd(const QByteArray &request)
{
    clock_.advance(latency);
    QByteArray search;
    if (!connected_) {
        search = "SEARCHING...\r";
        if (unableToConnect_ > 0) {
            --unableToConnect_;
            return search + "UNABLE TO CONNECT";
        }
        connected_ = true;
    }
    if (!faults.isEmpty()) {
        const QByteArray fault = faults.takeFirst();
        if (!fault.isEmpty())
            return fault;
    }
    QByteArray bytes(1, char(0x41));
    const QByteArray asked = QByteArray::fromHex(request.mid(2));
    for (qsizetype i = 0; i < asked.size() && (can || i == 0); ++i) {
        const quint8 pid = quint8(asked[i]);
        if (pid % 0x20 == 0) {
            quint32 bitmap = 0;
            QList<quint8> all = pids.keys() + silentPids;
            // The last bit tells that the next bitmap has something.
            for (const quint8 p : all) {
                if (p > pid)
                    bitmap |= 1u << (31 - std::min(p - pid - 1, 31));
            }
            if (bitmap == 0 && pid != 0)
                continue;
            bytes += char(pid);
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += char((bitmap >> shift) & 0xFF);
        } else if (pids.contains(pid)) {
            bytes += char(pid) + pids[pid];
        }
    }
    if (bytes.size() == 1)
        return search + "NO DATA";
    return search + frames(bytes);
}

inline QByteArray ScriptedAdapter::answer(const QByteArray &command, int baud)
{
    commands.append(command);
    if (garbage || (answerBaud && baud != answerBaud))
        return "\x13\x8f\xe0\x1c\xf0";
    if (!foreign.isEmpty())
        return foreign + "\r>";
    if (spoilt.removeOne(command))
        return "O\x8f\r\r>";
    QByteArray reply = echo_ || echoStuck ? command + '\r' : QByteArray();
    const QByteArray upper = command.toUpper();
    QByteArray body = "OK";
    if (upper == "ATZ") {
        echo_ = true;
        headers_ = false;
        spaces_ = true;
        connected_ = false;
        body = "\r\r" + identity;
    } else if (upper == "ATI") {
        body = identity;
    } else if (upper == "ATE0") {
        echo_ = false;
    } else if (upper == "ATS0") {
        spaces_ = false;
    } else if (upper == "ATH1") {
        if (headersIgnored)
            body = "?";
        else
            headers_ = true;
    } else if (upper == "ATDPN") {
        body = can ? "A6" : "A3";
    } else if (upper == "ATDP") {
        body = can ? "AUTO, ISO 15765-4 (CAN 11/500)" : "AUTO, ISO 9141-2";
    } else if (upper == "ATRV") {
        body = "12.6V";
    } else if (upper.startsWith("01")) {
        body = obd(upper);
    } else if (!upper.startsWith("AT")) {
        body = "?";
    }
    return reply + body + "\r\r>";
}

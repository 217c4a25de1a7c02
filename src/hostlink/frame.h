#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

namespace hostlink {

// One frame of the local transport: a 16-byte header and a payload. All numbers are little-endian.
//   0  4  magic "KGHL"
//   4  1  version (1)
//   5  1  kind
//   6  2  reserved, zero
//   8  4  code: the packet type, the message number or the result
//  12  4  payload length
//  16  n  payload
enum class FrameKind : quint8 {
    Packet = 1,    // host packet: code = type, payload = text
    Message = 2,   // private window message: code = message number, no payload
    Reply = 0x81,  // the receiver's result: code = result (signed), no payload
    Closing = 0x82 // the receiver closes the connection: code = a CloseReason, no payload
};

// Why a program closes a connection it has accepted.
enum class CloseReason : quint32 {
    TooManyConnections = 1,
};

struct Frame
{
    FrameKind kind = FrameKind::Packet;
    quint32 code = 0;
    QByteArray payload;
};

inline constexpr qsizetype FrameHeaderSize = 16;
inline constexpr quint8 FrameVersion = 1;
inline constexpr qsizetype MaxPayload = 1024 * 1024;
// A message frame carries a payload only for the host's status, and a short one.
inline constexpr qsizetype MaxMessagePayload = 256;

QByteArray encodeFrame(FrameKind kind, quint32 code, QByteArrayView payload = {});

enum class FrameError {
    None,
    BadMagic,
    BadVersion,
    BadKind,
    BadReserved,
    PayloadTooLarge,
    UnexpectedPayload,
};

const char *frameErrorText(FrameError error);

// Reassembles frames from a byte stream read in arbitrary pieces. After an error it stays
// in error: the stream cannot be resynchronised and its connection is closed.
class FrameDecoder
{
public:
    explicit FrameDecoder(qsizetype maxPayload = MaxPayload) : maxPayload_(maxPayload) {}

    void feed(QByteArrayView bytes);

    enum class Status { NeedMore, Ready, Failed };
    // Takes the next whole frame out of the buffer, if there is one.
    Status next(Frame &frame);

    FrameError error() const { return error_; }
    qsizetype buffered() const { return buffer_.size() - consumed_; }

private:
    QByteArray buffer_;
    qsizetype consumed_ = 0;
    qsizetype maxPayload_;
    FrameError error_ = FrameError::None;
};

} // namespace hostlink

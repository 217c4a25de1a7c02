/*
 * Encodes and decodes local transport frames. encodeFrame writes the 16-byte header and then the
 * payload. FrameDecoder appends bytes with feed and takes whole frames with next. next checks the
 * header fields as soon as each byte arrives, then the payload limit for the frame's kind, and
 * only then waits for the full payload. It moves consumed_ forward instead of erasing bytes after
 * every frame. Once error_ is set, feed ignores input and next returns Failed.
 */
#include "frame.h"

#include "hostpacket.h"

#include <QtEndian>

namespace hostlink {

namespace {

constexpr char Magic[4] = {'K', 'G', 'H', 'L'};

// Only the four kinds the protocol defines pass; any other byte makes the decoder fail with
// BadKind.
bool knownKind(quint8 kind)
{
    return kind == quint8(FrameKind::Packet) || kind == quint8(FrameKind::Message) ||
           kind == quint8(FrameKind::Reply) || kind == quint8(FrameKind::Closing);
}

} // namespace

QByteArray encodeFrame(FrameKind kind, quint32 code, QByteArrayView payload)
{
    QByteArray frame(FrameHeaderSize + payload.size(), Qt::Uninitialized);
    char *p = frame.data();
    std::copy(std::begin(Magic), std::end(Magic), p);
    p[4] = char(FrameVersion);
    p[5] = char(kind);
    p[6] = 0;
    p[7] = 0;
    // The code and payload length go in little-endian, whatever the host's byte order.
    qToLittleEndian<quint32>(code, p + 8);
    qToLittleEndian<quint32>(quint32(payload.size()), p + 12);
    std::copy(payload.begin(), payload.end(), p + FrameHeaderSize);
    return frame;
}

const char *frameErrorText(FrameError error)
{
    switch (error) {
    case FrameError::None:
        return "no error";
    case FrameError::BadMagic:
        return "not a Kavro Gauges frame (bad magic)";
    case FrameError::BadVersion:
        return "unsupported frame version";
    case FrameError::BadKind:
        return "unknown frame kind";
    case FrameError::BadReserved:
        return "reserved header bytes are not zero";
    case FrameError::PayloadTooLarge:
        return "payload longer than the limit";
    case FrameError::UnexpectedPayload:
        return "payload on a frame kind that carries none";
    }
    return "unknown error";
}

void FrameDecoder::feed(QByteArrayView bytes)
{
    if (error_ != FrameError::None)
        return;
    // A fully read buffer is emptied before appending, so the stale bytes are not kept.
    if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    }
    buffer_.append(bytes.data(), bytes.size());
}

FrameDecoder::Status FrameDecoder::next(Frame &frame)
{
    if (error_ != FrameError::None)
        return Status::Failed;

    const qsizetype available = buffer_.size() - consumed_;
    const char *p = buffer_.constData() + consumed_;
    // Check what has arrived of the header at once, so garbage fails without waiting for more.
    const qsizetype magicSeen = std::min<qsizetype>(available, 4);
    if (!std::equal(p, p + magicSeen, Magic))
        error_ = FrameError::BadMagic;
    else if (available > 4 && quint8(p[4]) != FrameVersion)
        error_ = FrameError::BadVersion;
    else if (available > 5 && !knownKind(quint8(p[5])))
        error_ = FrameError::BadKind;
    else if (available > 7 && (p[6] != 0 || p[7] != 0))
        error_ = FrameError::BadReserved;
    if (error_ != FrameError::None)
        return Status::Failed;
    if (available < FrameHeaderSize)
        return Status::NeedMore;

    const auto kind = FrameKind(quint8(p[5]));
    const quint32 code = qFromLittleEndian<quint32>(p + 8);
    const quint32 length = qFromLittleEndian<quint32>(p + 12);
    // A host-status message may carry up to MaxMessagePayload bytes; every other non-packet kind
    // must have none, and packets are limited to maxPayload_.
    if (kind == FrameKind::Message && code == WM_HOSTSTATUS) {
        if (length > quint32(MaxMessagePayload))
            error_ = FrameError::PayloadTooLarge;
    } else if (kind != FrameKind::Packet && length != 0) {
        error_ = FrameError::UnexpectedPayload;
    } else if (qint64(length) > qint64(maxPayload_))
        error_ = FrameError::PayloadTooLarge;
    if (error_ != FrameError::None)
        return Status::Failed;
    // The header is valid at this point; a frame whose payload has not fully arrived stays in the
    // buffer for a later call.
    if (available < FrameHeaderSize + qsizetype(length))
        return Status::NeedMore;

    frame.kind = kind;
    frame.code = code;
    frame.payload = QByteArray(p + FrameHeaderSize, qsizetype(length));
    consumed_ += FrameHeaderSize + qsizetype(length);
    // Compaction happens only once more than 64 KiB has been read while unread bytes remain, which
    // bounds memory without moving data after each frame.
    if (consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
    } else if (consumed_ > 64 * 1024) {
        buffer_.remove(0, consumed_);
        consumed_ = 0;
    }
    return Status::Ready;
}

} // namespace hostlink

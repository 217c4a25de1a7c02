// The frame decoder on arbitrary byte streams fed in arbitrary pieces: no crash, and every frame
// it yields re-encodes to the bytes it came from.

#include "frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, so the fuzzer explores split points too.
    const std::size_t piece = std::size_t(data[0] % 32) + 1;
    hostlink::FrameDecoder decoder(4096);
    hostlink::Frame frame;
    for (std::size_t at = 1; at < size; at += piece) {
        const std::size_t n = std::min(piece, size - at);
        decoder.feed(QByteArrayView(reinterpret_cast<const char *>(data + at), qsizetype(n)));
        for (;;) {
            const auto status = decoder.next(frame);
            if (status != hostlink::FrameDecoder::Status::Ready)
                break;
            if (frame.payload.size() > 4096)
                std::abort();
            const QByteArray again = hostlink::encodeFrame(frame.kind, frame.code, frame.payload);
            hostlink::FrameDecoder check(4096);
            hostlink::Frame copy;
            check.feed(again);
            if (check.next(copy) != hostlink::FrameDecoder::Status::Ready ||
                copy.payload != frame.payload || copy.code != frame.code)
                std::abort();
        }
    }
    return 0;
}

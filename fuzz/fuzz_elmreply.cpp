// An adapter's answer as it may come over a noisy line, read by the ELM327 parser in each
// framing and decoded as Mode 01: no crash, no message longer than the text, every value a
// finite number. The first byte picks the framing and the command the answer is to.

#include "elmreply.h"
#include "j1979.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const obd::ElmFraming framing{(data[0] & 1) != 0, (data[0] & 2) != 0};
    const QByteArrayView command = (data[0] & 4) ? "0100" : "010C0D11";
    const QByteArrayView text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const obd::ElmReply reply = obd::parseElmReply(text, command, framing);
    qsizetype bytes = 0;
    for (const obd::EcuMessage &message : reply.messages)
        bytes += message.bytes.size();
    // Two hex digits a byte, at the least.
    if (bytes > text.size() / 2 + 1)
        std::abort();
    if (reply.kind != obd::ElmReply::Kind::Data && !reply.messages.isEmpty())
        std::abort();
    const QMap<quint8, double> values = obd::mode01Values(reply.messages);
    for (const double value : values) {
        if (!std::isfinite(value))
            std::abort();
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!obd::pidDefinition(it.key()))
            std::abort();
    }
    return 0;
}

// The lines nobody here controls: a replay log read whole by its reader, and the same bytes
// taken line by line as kavro-host stream takes its input. No crash, every value sent a finite
// number, and no row wider than its header.

#include "linestream.h"
#include "replaylog.h"
#include "stream.h"

#include <QBuffer>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Checks what a stream sends: every item's value is a finite number.
class CheckedFeed : public hostcli::PacketFeed
{
public:
    void announce(const QByteArray &) override {}
    void deliver(const QByteArray &dataText) override
    {
        for (const QByteArray &item : dataText.split(';')) {
            const qsizetype comma = item.lastIndexOf(',');
            if (comma < 0)
                continue;
            bool ok = false;
            const double value = item.mid(comma + 1).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                std::abort();
        }
    }
    void status(const hostlink::HostStatus &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        hostcli::LogReader reader(buffer);
        hostcli::LogRow row;
        while (reader.next(row)) {
            if (row.values.size() > reader.columns().size() || !std::isfinite(row.time))
                std::abort();
            for (const std::optional<double> &value : row.values) {
                if (value && !std::isfinite(*value))
                    std::abort();
            }
        }
    } catch (const hostcli::LogError &) {
    } catch (const hostcli::LogReadError &) {
    }

    CheckedFeed feed;
    hostcli::LineStream stream('.', feed);
    int number = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        try {
            stream.take(line, ++number);
        } catch (const hostcli::LogError &) {
        }
    }
    return 0;
}

// The field splitter and trimmer on arbitrary bytes: no crash, and the fields it yields never
// hold more bytes than the text before its first NUL.

#include "fields.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = text.indexOf('\0');
    const qsizetype length = nul < 0 ? text.size() : nul;

    qsizetype total = 0;
    for (const QByteArray &field : hosttext::SplitDelimited(text, ';', '"'))
        total += field.size();
    if (total > length)
        std::abort();
    if (hosttext::Trim(text).size() > text.size())
        std::abort();
    return 0;
}

// The settings file reader on arbitrary file contents: no crash, and whatever a writer puts
// into a section reads back from the text it produces as the format reads values: without
// blanks around them and without one pair of surrounding quotes.

#include "profilereader.h"
#include "profiletext.h"
#include "profilewriter.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView contents(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const char *key : {"ID", "XPOS", "Threshhold", "FontName"}) {
        (void)profile::findValue(contents, "%RPM%", key);
        (void)profile::hasSection(contents, "%RPM%");
    }

    // Split the input into a section name and a value, write them, and read them back.
    const qsizetype cut = contents.indexOf('\x01');
    if (cut < 0)
        return 0;
    const QByteArrayView section = contents.first(cut);
    const QByteArrayView value = contents.sliced(cut + 1);
    profile::ProfileWriter writer;
    try {
        writer.writeString(section, "FontName", value);
    } catch (const std::invalid_argument &) {
        return 0; // names and values that cannot be stored are refused up front
    }
    QByteArrayView expected = profile::trimmedBlanks(value);
    if (expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
        expected.back() == expected.front())
        expected = expected.sliced(1, expected.size() - 2);
    const auto back = profile::findValue(writer.contents(), section, "fontname");
    if (!back || *back != expected)
        std::abort();
    return 0;
}

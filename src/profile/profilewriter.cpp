/*
 * Collects profile writes in memory as sections in first-write order, each holding its keys in
 * first-write order. It then renders them as CRLF text and replaces or removes the file in one
 * step through atomicfile. Every write passes checkWritable first, so contents() holds only lines
 * that the reader parses back to the same names and values.
 */
#include "profilewriter.h"

#include "atomicfile.h"
#include "conversions.h"
#include "profiletext.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace profile {

namespace {

bool hasLineBreak(QByteArrayView text)
{
    // A '\r' is refused too: at a value's end the reader would trim it as a blank.
    return text.contains('\n') || text.contains('\r');
}

[[noreturn]] void refuse(const char *what, QByteArrayView text)
{
    throw std::invalid_argument(std::string("cannot write ") + what + " '" +
                                text.toByteArray().toStdString() + "' to a profile file");
}

} // namespace

void ProfileWriter::checkWritable(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    if (hasLineBreak(section))
        refuse("the section name", section);
    const QByteArrayView trimmedKey = trimmedBlanks(key);
    // The reader would cut a key at its '=', and would take a line whose first non-blank is ';' as
    // a comment or '[' as a possible section.
    if (hasLineBreak(key) || key.contains('=') ||
        (!trimmedKey.isEmpty() && (trimmedKey.front() == ';' || trimmedKey.front() == '[')))
        refuse("the key", key);
    if (hasLineBreak(value))
        refuse("the value", value);
}

void ProfileWriter::writeString(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    checkWritable(section, key, value);

    const QByteArrayView wantedSection = trimmedBlanks(section);
    // Writing "Main" and then " main " updates one section, written as [Main].
    auto sectionIt = std::find_if(sections_.begin(), sections_.end(), [&](const Section &s) {
        return equalNamesIgnoringCase(trimmedBlanks(s.name), wantedSection);
    });
    if (sectionIt == sections_.end())
        sectionIt = sections_.insert(sections_.end(), Section{section.toByteArray(), {}});

    const QByteArrayView wantedKey = trimmedBlanks(key);
    auto &keys = sectionIt->keys;
    const auto keyIt = std::find_if(keys.begin(), keys.end(), [&](const auto &entry) {
        return equalNamesIgnoringCase(trimmedBlanks(entry.first), wantedKey);
    });
    if (keyIt == keys.end())
        keys.emplace_back(key.toByteArray(), value.toByteArray());
    else
        keyIt->second = value.toByteArray();
}

void ProfileWriter::writeInteger(QByteArrayView section, QByteArrayView key, qint32 value)
{
    writeString(section, key, QByteArray::number(value));
}

void ProfileWriter::writeFloat(QByteArrayView section, QByteArrayView key, double value)
{
    writeString(section, key, hosttext::FloatToStr(value));
}

void ProfileWriter::writeBool(QByteArrayView section, QByteArrayView key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

QByteArray ProfileWriter::contents() const
{
    QByteArray out;
    for (const Section &section : sections_) {
        out += '[' + section.name + "]\r\n";
        for (const auto &[key, value] : section.keys)
            out += key + '=' + value + "\r\n";
    }
    return out;
}

void ProfileWriter::commit(const QString &path) const
{
    // With nothing written, the file is removed, not left empty.
    if (isEmpty())
        removeFile(path);
    else
        replaceFile(path, contents());
}

} // namespace profile

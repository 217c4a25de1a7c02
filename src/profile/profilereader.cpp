#include "profilereader.h"

#include "conversions.h"
#include "profiletext.h"

#include <QFile>

#include <utility>

namespace profile {

namespace {

// One pair of matching quotes around the whole value goes, as the Windows profile API drops it.
QByteArrayView unquoted(QByteArrayView value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

// Calls onSection(name) for each section line and onKey(key, value) for each key line, in file
// order, until one of them returns true.
template <typename OnSection, typename OnKey>
void scanLines(QByteArrayView contents, OnSection onSection, OnKey onKey)
{
    qsizetype pos = 0;
    const qsizetype size = contents.size();
    while (pos < size) {
        qsizetype end = contents.indexOf('\n', pos);
        if (end < 0)
            end = size;
        const QByteArrayView line = trimmedBlanks(contents.sliced(pos, end - pos));
        pos = end + 1;
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The name runs to the last ']', so a name may itself hold ']'. A '[' line without
            // one is read like any other line.
            const qsizetype close = line.lastIndexOf(']');
            if (close > 0) {
                if (onSection(trimmedBlanks(line.sliced(1, close - 1))))
                    return;
                continue;
            }
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        if (onKey(trimmedBlanks(line.first(equals)), trimmedBlanks(line.sliced(equals + 1))))
            return;
    }
}

} // namespace

std::optional<QByteArray> findValue(QByteArrayView contents, QByteArrayView section,
                                    QByteArrayView key)
{
    const QByteArrayView wantedSection = trimmedBlanks(section);
    const QByteArrayView wantedKey = trimmedBlanks(key);
    bool inSection = false;
    std::optional<QByteArray> found;
    scanLines(
        contents,
        [&](QByteArrayView name) {
            // Only the first section of that name counts: its end ends the search.
            if (inSection)
                return true;
            inSection = equalNamesIgnoringCase(name, wantedSection);
            return false;
        },
        [&](QByteArrayView name, QByteArrayView value) {
            if (!inSection || !equalNamesIgnoringCase(name, wantedKey))
                return false;
            found = unquoted(value).toByteArray();
            return true;
        });
    return found;
}

bool hasSection(QByteArrayView contents, QByteArrayView section)
{
    const QByteArrayView wanted = trimmedBlanks(section);
    bool found = false;
    scanLines(
        contents,
        [&](QByteArrayView name) {
            found = equalNamesIgnoringCase(name, wanted);
            return found;
        },
        [](QByteArrayView, QByteArrayView) { return false; });
    return found;
}

ProfileReader::ProfileReader(QString fileName) : m_fileName(std::move(fileName)) {}

bool ProfileReader::sectionExists(QByteArrayView section) const
{
    return hasSection(contents(), section);
}

QByteArray ProfileReader::readString(QByteArrayView section, QByteArrayView key,
                                     QByteArrayView defaultValue) const
{
    return value(section, key).value_or(defaultValue.toByteArray());
}

qint32 ProfileReader::readInteger(QByteArrayView section, QByteArrayView key,
                                  qint32 defaultValue) const
{
    const std::optional<QByteArray> text = value(section, key);
    if (!text)
        return defaultValue;
    try {
        if (text->size() > 2 && text->at(0) == '0' && (text->at(1) == 'x' || text->at(1) == 'X'))
            return hostlink::StrToInt(QByteArray("$") + text->sliced(2));
        return hostlink::StrToInt(*text);
    } catch (const hostlink::ConversionError &) {
        return defaultValue;
    }
}

double ProfileReader::readFloat(QByteArrayView section, QByteArrayView key,
                                double defaultValue) const
{
    const std::optional<QByteArray> text = value(section, key);
    if (!text || text->isEmpty())
        return defaultValue;
    try {
        return hostlink::StrToFloat(*text);
    } catch (const hostlink::ConversionError &) {
        return defaultValue;
    }
}

bool ProfileReader::readBool(QByteArrayView section, QByteArrayView key, bool defaultValue) const
{
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<QByteArray> ProfileReader::value(QByteArrayView section, QByteArrayView key) const
{
    return findValue(contents(), section, key);
}

QByteArray ProfileReader::contents() const
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace profile

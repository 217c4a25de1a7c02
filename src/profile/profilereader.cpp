/*
 * Reads values out of profile text through one line scanner, used by a free lookup, by a reader
 * that rereads its file at every value, and by a snapshot that keeps chosen sections from one
 * read. scanLines walks the text line by line and hands section names and key lines to two
 * callbacks, which stop the walk by returning true. findValue, hasSection and the snapshot each
 * keep their own state in those callbacks. ProfileValues turns the text found by a subclass's
 * value() into strings, integers, floats and booleans.
 */
#include "profilereader.h"

#include "conversions.h"
#include "profiletext.h"

#include <QFile>
#include <QSet>

#include <utility>

namespace profile {

namespace {

// One pair of matching quotes around the whole value goes, as the Windows profile API drops it.
QByteArrayView unquoted(QByteArrayView value)
{
    // A lone quote stays, as do mismatched ones: "abc" gives abc, "" gives empty, and 'abc" is
    // left whole.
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
        // The last line needs no '\n'; setting pos past its end then ends the loop.
        qsizetype end = contents.indexOf('\n', pos);
        if (end < 0)
            end = size;
        // Trimming takes the '\r' of a CRLF line end along with the blanks.
        const QByteArrayView line = trimmedBlanks(contents.sliced(pos, end - pos));
        pos = end + 1;
        // Only a ';' as the first non-blank makes a comment.
        if (line.isEmpty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // The name runs to the last ']', so a name may itself hold ']'. A '[' line without
            // one is read like any other line.
            const qsizetype close = line.lastIndexOf(']');
            // The line starts with '[', so close is never 0: "[a]b]" names section a]b, and "[]"
            // gives an empty name.
            if (close > 0) {
                if (onSection(trimmedBlanks(line.sliced(1, close - 1))))
                    return;
                continue;
            }
        }
        // The key ends at the first '=', so "a=b=c" gives key a and value b=c.
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        if (onKey(trimmedBlanks(line.first(equals)), trimmedBlanks(line.sliced(equals + 1))))
            return;
    }
}

QByteArray readContents(const QString &fileName)
{
    QFile file(fileName);
    // A missing or unreadable file gives empty contents, in which every lookup finds nothing.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A section or key name as names compare: trimmed, ASCII letters in lower case.
QByteArray foldedName(QByteArrayView name)
{
    QByteArray folded = trimmedBlanks(name).toByteArray();
    for (char &c : folded)
        c = asciiLower(c);
    return folded;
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
            // A section line that does not match switches the key search off again.
            inSection = equalNamesIgnoringCase(name, wantedSection);
            return false;
        },
        [&](QByteArrayView name, QByteArrayView value) {
            if (!inSection || !equalNamesIgnoringCase(name, wantedKey))
                return false;
            // Returning true stops the scan, so the first line of the key wins.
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
            // The scan stops at the first match with found true; otherwise the last header's false
            // stands.
            found = equalNamesIgnoringCase(name, wanted);
            return found;
        },
        [](QByteArrayView, QByteArrayView) { return false; });
    return found;
}

QByteArray ProfileValues::readString(QByteArrayView section, QByteArrayView key,
                                     QByteArrayView defaultValue) const
{
    return value(section, key).value_or(defaultValue.toByteArray());
}

qint32 ProfileValues::readInteger(QByteArrayView section, QByteArrayView key,
                                  qint32 defaultValue) const
{
    const std::optional<QByteArray> text = value(section, key);
    if (!text)
        return defaultValue;
    try {
        // 0x1F becomes $1F for StrToInt; a bare "0x" is too short and goes to StrToInt as it
        // stands.
        if (text->size() > 2 && text->at(0) == '0' && (text->at(1) == 'x' || text->at(1) == 'X'))
            return hosttext::StrToInt(QByteArray("$") + text->sliced(2));
        return hosttext::StrToInt(*text);
    } catch (const hosttext::ConversionError &) {
        return defaultValue;
    }
}

double ProfileValues::readFloat(QByteArrayView section, QByteArrayView key,
                                double defaultValue) const
{
    const std::optional<QByteArray> text = value(section, key);
    // An empty value is not converted at all.
    if (!text || text->isEmpty())
        return defaultValue;
    try {
        return hosttext::StrToFloat(*text);
    } catch (const hosttext::ConversionError &) {
        return defaultValue;
    }
}

bool ProfileValues::readBool(QByteArrayView section, QByteArrayView key, bool defaultValue) const
{
    // The default goes in as 1 or 0, so a missing or unreadable key returns defaultValue; "2" or
    // "-1" read as true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

ProfileReader::ProfileReader(QString fileName) : fileName_(std::move(fileName)) {}

bool ProfileReader::sectionExists(QByteArrayView section) const
{
    return hasSection(contents(), section);
}

std::optional<QByteArray> ProfileReader::value(QByteArrayView section, QByteArrayView key) const
{
    return findValue(contents(), section, key);
}

QByteArray ProfileReader::contents() const
{
    // Each lookup rereads and rescans the whole file.
    return readContents(fileName_);
}

ProfileSnapshot::ProfileSnapshot(const QString &fileName, const QByteArrayList &sections)
    : fileName_(fileName)
{
    take(readContents(fileName), sections);
}

ProfileSnapshot ProfileSnapshot::fromContents(QByteArrayView contents,
                                              const QByteArrayList &sections)
{
    ProfileSnapshot snapshot;
    snapshot.take(contents, sections);
    return snapshot;
}

// Only the sections asked for are kept, so that memory follows what is read, not the file.
void ProfileSnapshot::take(QByteArrayView contents, const QByteArrayList &sections)
{
    // Wanted names are folded as stored names will be, so asking for "Main " finds [main].
    QSet<QByteArray> wanted;
    for (const QByteArray &section : sections)
        wanted.insert(foldedName(section));
    QSet<QByteArray> seen;
    QHash<QByteArray, QByteArray> *current = nullptr;
    scanLines(
        contents,
        [&](QByteArrayView name) {
            current = nullptr;
            QByteArray folded = foldedName(name);
            // A repeated section leaves current null, so its keys are skipped and the first
            // section's values stand.
            if (wanted.contains(folded) && !seen.contains(folded)) {
                seen.insert(folded);
                current = &sections_[folded];
            }
            return false;
        },
        [&](QByteArrayView name, QByteArrayView value) {
            if (!current)
                return false;
            QByteArray folded = foldedName(name);
            // A repeated key keeps its first value, as findValue returns it.
            if (!current->contains(folded))
                current->insert(std::move(folded), unquoted(value).toByteArray());
            return false;
        });
}

std::optional<QByteArray> ProfileSnapshot::value(QByteArrayView section, QByteArrayView key) const
{
    // Both names are folded as take stored them, so lookups ignore case and surrounding blanks.
    const auto keys = sections_.constFind(foldedName(section));
    if (keys == sections_.cend())
        return std::nullopt;
    const auto found = keys->constFind(foldedName(key));
    if (found == keys->cend())
        return std::nullopt;
    return *found;
}

} // namespace profile

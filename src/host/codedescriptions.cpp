/*
 * Reads a description file into a map from trouble code to text, and stops at the first line that
 * does not read. obd::troubleCodeFromText and obd::troubleCodeText convert between a code's text
 * and its number.
 */
#include "codedescriptions.h"

#include "troublecodes.h"

namespace hostcli {

std::optional<CodeDescriptions> parseCodeDescriptions(QByteArrayView text, QByteArray &error)
{
    CodeDescriptions descriptions;
    int number = 0;
    for (const QByteArray &raw : text.toByteArray().split('\n')) {
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's number in the file.
        ++number;
        // trimmed() also drops the '\r' of a CRLF line.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The code ends at the first space or tab. A line with neither is all code with an empty
        // description, and is refused.
        const auto blank =
            std::find_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
        const QByteArray codeText = line.left(blank - line.begin());
        const QByteArray description = line.mid(codeText.size()).trimmed();
        const std::optional<quint16> code = obd::troubleCodeFromText(codeText);
        const QByteArray where = "line " + QByteArray::number(number) + ": ";
        if (!code || description.isEmpty()) {
            error = where + "not a code and its description: '" + line.left(60) + '\'';
            return std::nullopt;
        }
        if (descriptions.contains(*code)) {
            error = where + obd::troubleCodeText(*code) + " is described twice";
            return std::nullopt;
        }
        descriptions.insert(*code, description);
    }
    return descriptions;
}

} // namespace hostcli

#pragma once

#include "elmreply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace obd {

// Which part of the vehicle a trouble code belongs to: the two top bits of its first byte.
enum class CodeSystem { Powertrain, Chassis, Body, Network };

// What the five characters of a code tell by themselves, without a table of descriptions.
struct CodeStructure
{
    CodeSystem system = CodeSystem::Powertrain;
    bool generic = true; // the same meaning on every car, or the maker's own
    QByteArray group;    // the system group of generic powertrain and network codes, or empty
};

// The five-character form of the two bytes of a code: 0x0301 is "P0301", 0x4123 "C0123".
QByteArray troubleCodeText(quint16 code);
// The two bytes of a five-character code; nothing for text that is no code.
std::optional<quint16> troubleCodeFromText(QByteArrayView text);

CodeStructure codeStructure(quint16 code);
// "powertrain", "chassis", "body", "network".
QByteArray systemName(CodeSystem system);

// An ECU's refusal of a request: 7F, the request's service, the reason.
struct NegativeResponse
{
    quint8 service = 0;
    quint8 reason = 0;
};

std::optional<NegativeResponse> negativeResponse(QByteArrayView message);
// "conditions not correct (22)".
QByteArray negativeResponseText(quint8 reason);

// The answers of one ECU to one request, in the order they came.
struct EcuAnswers
{
    QByteArray ecu; // as EcuMessage has it: the header, or empty with headers off
    QList<QByteArray> messages;
};

// The messages of a reply grouped by sender, in the order the senders first spoke. An ECU that
// is still busy (7F with reason 78) and answers later keeps only its answer.
QList<EcuAnswers> answersByEcu(const QList<EcuMessage> &messages);

// What an ECU answered to a request for its codes, or why the answer gives none.
struct CodeList
{
    QList<quint16> codes;
    QByteArray problem; // empty when the codes are all there
};

// The codes in one ECU's answers to Mode 03 (stored), 07 (pending) or 0A (permanent). On CAN
// an answer holds a count and that many codes; on the older buses each message holds three, the
// unused ones 0000. A short, odd or foreign answer gives a problem and no codes at all.
CodeList troubleCodes(quint8 mode, const QList<QByteArray> &messages, bool can);

} // namespace obd

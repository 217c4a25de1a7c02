#include "debuglog.h"

namespace visual {

DebugLog::DebugLog()
{
    append({"Kavro Scanner Gauges Debugger"});
    append({});
}

void DebugLog::append(std::initializer_list<QByteArrayView> parts)
{
    for (QByteArrayView part : parts)
        text_.append(part);
    text_.append('\n');
    ++lineCount_;
    changed();
}

void DebugLog::clear()
{
    // Keeps the buffer's capacity: the log fills up again at the same pace.
    text_.resize(0);
    lineCount_ = 0;
    ++clearCount_;
    changed();
}

void DebugLog::changed()
{
    if (changePending_)
        return;
    changePending_ = true;
    if (changeHandler_)
        changeHandler_();
}

} // namespace visual

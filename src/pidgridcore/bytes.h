#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstring>

namespace pidgrid {

// Copies the bytes into target's own buffer, reusing it when it is large enough, so that a
// value that keeps changing costs no allocation. Returns false when nothing changed.
inline bool assignBytes(QByteArray &target, QByteArrayView source)
{
    const auto size = std::size_t(source.size());
    if (target.size() == source.size() &&
        (size == 0 || std::memcmp(target.constData(), source.data(), size) == 0))
        return false;
    target.resize(source.size());
    if (size != 0)
        std::memcpy(target.data(), source.data(), size);
    return true;
}

} // namespace pidgrid

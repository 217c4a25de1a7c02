/*
 * Holds PIDs in slots 1 to 80, each slot either empty or holding one record that owns its value
 * window, so clearing or recreating a slot destroys that window.
 */
#pragma once

#include "pidvaluewindow.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <optional>

namespace pidgrid {

// One PID announced by the host.
struct PidRecord
{
    qint32 Id = 0;
    QByteArray Name;
    QByteArray Description;
    QByteArray Value;
    std::unique_ptr<PidValueWindow> Window;
    bool Unplaced = true;
};

inline constexpr int MaxPids = 80;

// The 80 slots of the PID table, numbered 1 to 80.
class PidTable
{
public:
    // Slot n maps to index n-1; at() throws std::out_of_range for slot 0 or 81.
    bool holds(int slot) const { return slots_.at(std::size_t(slot - 1)).has_value(); }
    PidRecord &operator[](int slot) { return *slots_.at(std::size_t(slot - 1)); }
    const PidRecord &operator[](int slot) const { return *slots_.at(std::size_t(slot - 1)); }
    PidRecord &create(int slot) { return slots_.at(std::size_t(slot - 1)).emplace(); }
    void clear(int slot) { slots_.at(std::size_t(slot - 1)).reset(); }

private:
    std::array<std::optional<PidRecord>, MaxPids> slots_;
};

} // namespace pidgrid

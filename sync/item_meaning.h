// What of a calendar item makes records, as one checksum: the parts of its
// events and to-dos that give their dates, times, texts and status, and the
// time zones they are read in. Alarms, DTSTAMP, LAST-MODIFIED, SEQUENCE,
// attendees and their answers, descriptions and properties of other programs
// are left out, so that an item a phone rewrote without changing any of its
// reminders keeps its meaning.
#pragma once

#include <string>
#include <vector>

#include "icalendar/libical_handles.h"

namespace qd {

// The SHA-256 (ItemChecksum's form) of the meaning of the item `calendars`
// (as ParseCalendars read it, before anything was taken out of it).
std::string MeaningChecksum(const std::vector<IcalComponentPtr>& calendars);

}  // namespace qd

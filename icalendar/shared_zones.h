// Time zones read once for all the items of a run. Phones write the same
// VTIMEZONE into every item, and libical works out a zone's changes of the
// clocks anew for each object it makes of one: following the rules of one
// costs as much as the rest of reading its item. Each zone is taken by its
// text to one object shared by every item that holds that text.
#pragma once

#include <libical/ical.h>

namespace qd {

// The zone of the same text as `zone` that every item shares (`zone` itself
// for a zone of libical's own, or when too many zones have been seen).
const icaltimezone* SharedZone(const icaltimezone* zone);

// Forgets which zone objects were seen: calendars were parsed or zones
// freed, so an address may now be another zone's. The shared zones stay.
void ForgetZoneAddresses();

}  // namespace qd

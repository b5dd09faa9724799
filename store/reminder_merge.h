// The three-way merge of reminder lists: what one program changed in the
// dates file since it read it, applied to the file as another program has
// saved it meanwhile.
#pragma once

#include <vector>

#include "core/reminder.h"

namespace qd {

// The records of `theirs` with the changes that turned `base` into `mine`
// applied to them. The changes are counted as multisets of whole records:
// each record is in the result as often as in `theirs`, plus the copies
// `mine` added, less the copies `mine` removed (never fewer than none). So a
// record both sides added is there twice, and one that both removed is gone
// once. The order is that of `theirs`, with each record `mine` added put
// where it stands in `mine`: after the record before it there, and after
// what `theirs` added at that place. Equal twins are told apart by their
// places in the lists.
//
// When `theirs` is `base` the result is `mine`, and when `mine` is `base`
// it is `theirs`, record for record.
std::vector<Reminder> MergeReminders(const std::vector<Reminder>& base,
                                     const std::vector<Reminder>& mine,
                                     const std::vector<Reminder>& theirs);

}  // namespace qd

// The three-way merge: both lists are lined up against the base by a longest
// common run of records, which tells which base records each side kept and
// where each side put its own; the counts of each record are then made those
// of the multiset rule.
#include "store/reminder_merge.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace qd {

namespace {

using Ids = std::vector<int>;

// For each record of `a`, the index in `b` it is lined up with (or -1), by a
// longest common subsequence; matches at the front and the back are taken
// as they stand.
std::vector<int> LineUp(const Ids& a, const Ids& b) {
  std::vector<int> match(a.size(), -1);
  size_t front = 0;
  while (front < a.size() && front < b.size() && a[front] == b[front]) {
    match[front] = static_cast<int>(front);
    ++front;
  }
  size_t backA = a.size(), backB = b.size();
  while (backA > front && backB > front && a[backA - 1] == b[backB - 1]) {
    --backA;
    --backB;
    match[backA] = static_cast<int>(backB);
  }
  const size_t n = backA - front, m = backB - front;
  if (n == 0 || m == 0) return match;
  // length[i][j]: the longest common subsequence of a[front+i..] and b[front+j..].
  std::vector<std::uint32_t> length((n + 1) * (m + 1), 0);
  auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      length[at(i, j)] = a[front + i] == b[front + j]
                             ? length[at(i + 1, j + 1)] + 1
                             : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
    }
  }
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (a[front + i] == b[front + j]) {
      match[front + i] = static_cast<int>(front + j);
      ++i;
      ++j;
    } else if (length[at(i + 1, j)] >= length[at(i, j + 1)]) {
      ++i;
    } else {
      ++j;
    }
  }
  return match;
}

// The inverse of a lining up of `a` against a list of `size` records.
std::vector<int> Inverse(const std::vector<int>& match, size_t size) {
  std::vector<int> inverse(size, -1);
  for (size_t i = 0; i < match.size(); ++i) {
    if (match[i] >= 0) inverse[static_cast<size_t>(match[i])] = static_cast<int>(i);
  }
  return inverse;
}

}  // namespace

std::vector<Reminder> MergeReminders(const std::vector<Reminder>& base,
                                     const std::vector<Reminder>& mine,
                                     const std::vector<Reminder>& theirs) {
  // Records are compared once, as numbers.
  std::map<Reminder, int> numbers;
  auto idsOf = [&numbers](const std::vector<Reminder>& list) {
    Ids ids;
    ids.reserve(list.size());
    for (const Reminder& record : list) {
      ids.push_back(numbers.emplace(record, static_cast<int>(numbers.size())).first->second);
    }
    return ids;
  };
  const Ids baseIds = idsOf(base), mineIds = idsOf(mine), theirIds = idsOf(theirs);

  const std::vector<int> baseInMine = LineUp(baseIds, mineIds);
  const std::vector<int> mineInBase = Inverse(baseInMine, mine.size());
  const std::vector<int> baseInTheirs = LineUp(baseIds, theirIds);
  const std::vector<int> theirsInBase = Inverse(baseInTheirs, theirs.size());

  // Theirs' copies of the base records that mine removed go.
  std::vector<bool> dropped(theirs.size(), false);
  for (size_t k = 0; k < theirs.size(); ++k) {
    const int b = theirsInBase[k];
    dropped[k] = b >= 0 && baseInMine[static_cast<size_t>(b)] < 0;
  }

  // Mine's own records, each before the theirs record it is to precede.
  std::vector<int> placeOf(mine.size(), -1);
  int anchor = -1;  // the last base record that mine kept so far
  for (size_t j = 0; j < mine.size(); ++j) {
    if (mineInBase[j] >= 0) {
      anchor = mineInBase[j];
      continue;
    }
    // After the last base record up to the anchor that theirs kept, and after
    // the records theirs put there.
    int kept = anchor;
    while (kept >= 0 && baseInTheirs[static_cast<size_t>(kept)] < 0) --kept;
    size_t place = kept < 0 ? 0 : static_cast<size_t>(baseInTheirs[static_cast<size_t>(kept)]) + 1;
    while (place < theirs.size() && theirsInBase[place] < 0) ++place;
    placeOf[j] = static_cast<int>(place);
  }

  // The counts the multiset rule gives. A record moved by mine and removed
  // by theirs, or moved by theirs and removed by mine, would otherwise be
  // there once too often: mine's moved copy goes first, then theirs' last ones.
  std::vector<int> excess(numbers.size(), 0);
  for (const int id : theirIds) ++excess[static_cast<size_t>(id)];
  for (const int id : mineIds) ++excess[static_cast<size_t>(id)];
  for (const int id : baseIds) --excess[static_cast<size_t>(id)];
  for (int& e : excess) e = -std::max(e, 0);
  for (size_t k = 0; k < theirs.size(); ++k) {
    if (!dropped[k]) ++excess[static_cast<size_t>(theirIds[k])];
  }
  for (size_t j = 0; j < mine.size(); ++j) {
    if (placeOf[j] >= 0) ++excess[static_cast<size_t>(mineIds[j])];
  }
  for (size_t j = mine.size(); j-- > 0;) {
    int& e = excess[static_cast<size_t>(mineIds[j])];
    if (placeOf[j] >= 0 && e > 0) {
      placeOf[j] = -1;
      --e;
    }
  }
  for (size_t k = theirs.size(); k-- > 0;) {
    int& e = excess[static_cast<size_t>(theirIds[k])];
    if (!dropped[k] && e > 0) {
      dropped[k] = true;
      --e;
    }
  }

  std::vector<std::vector<size_t>> before(theirs.size() + 1);
  for (size_t j = 0; j < mine.size(); ++j) {
    if (placeOf[j] >= 0) before[static_cast<size_t>(placeOf[j])].push_back(j);
  }
  std::vector<Reminder> merged;
  merged.reserve(theirs.size() + mine.size());
  for (size_t k = 0; k <= theirs.size(); ++k) {
    for (const size_t j : before[k]) merged.push_back(mine[j]);
    if (k < theirs.size() && !dropped[k]) merged.push_back(theirs[k]);
  }
  return merged;
}

}  // namespace qd

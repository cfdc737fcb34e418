/*
 * Keeps the pairs as a graph with each edge stored on both ends, so Leads walks forward over after
 * and EndingWith walks back over before; files_ grows through At as files are first named.
 * Deleting and Inserting refuse a pair that would close a circle, and otherwise add it. RowEnded
 * resets the row's flags, Ended drops one file's edges and RunEnded drops them all. wentOn and
 * seen outlive rows and runs, and feed the guess in MayCloseCircle.
 */
#include "query/RunOrder.h"

#include <algorithm>

namespace {

void AddOnce(std::vector<size_t>& list, size_t n) {
  if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
}

void Remove(std::vector<size_t>& list, size_t n) { list.erase(std::remove(list.begin(), list.end(), n), list.end()); }

}  // namespace

CRunOrder::File& CRunOrder::At(size_t n) {
  if (n >= files_.size()) files_.resize(n + 1);
  return files_[n];
}

// Depth first along after edges; the result is true only through at least one pair, so from equal
// to to is true only on a circle.
bool CRunOrder::Leads(size_t from, size_t to) const {
  if (from >= files_.size()) return false;
  std::vector<size_t> stack{from};
  std::vector<char> seen(files_.size(), 0);
  while (!stack.empty()) {
    const size_t at = stack.back();
    stack.pop_back();
    for (const size_t next : files_[at].after) {
      if (next == to) return true;
      if (!seen[next]) {
        seen[next] = 1;
        stack.push_back(next);
      }
    }
  }
  return false;
}

void CRunOrder::Pair(size_t inserted, size_t deleted) {
  // Pair indexes files_ unchecked, since both files went through At in Deleting or Inserting;
  // AddOnce keeps a repeated pair a single edge.
  AddOnce(files_[inserted].after, deleted);
  AddOnce(files_[deleted].before, inserted);
}

bool CRunOrder::MayCloseCircle(size_t n) const {
  const File& f = files_[n];
  if (f.after.empty()) return false;
  // No row that deleted here has ended yet, so nothing is known of where such rows go, and a
  // circle is guessed.
  if (!f.seen) return true;
  return std::any_of(f.wentOn.begin(), f.wentOn.end(), [&](size_t t) { return t != n && Leads(n, t); });
}

bool CRunOrder::HoldsRowDelete(const std::vector<size_t>& files) const {
  return std::any_of(files.begin(), files.end(), [this](size_t n) { return RowDeleted(n); });
}

CRunOrder::Verdict CRunOrder::Deleting(size_t n) {
  At(n);
  const bool circle =
      std::any_of(rowInserted_.begin(), rowInserted_.end(), [&](size_t i) { return i != n && Leads(n, i); });
  if (circle) return HoldsRowDelete(EndingWith(n)) ? kTakeBack : kEndFirst;
  if (!files_[n].rowDeleted && MayCloseCircle(n) && !HoldsRowDelete(EndingWith(n))) return kEndFirst;
  for (const size_t i : rowInserted_)
    if (i != n) Pair(i, n);
  File& f = files_[n];
  f.deleting = true;
  if (!f.rowDeleted) {
    f.rowDeleted = true;
    rowDeleted_.push_back(n);
  }
  AddOnce(rowDeletedEver_, n);
  return kGo;
}

CRunOrder::Verdict CRunOrder::Inserting(size_t n) {
  At(n);
  for (const size_t d : rowDeletedEver_) AddOnce(files_[d].wentOn, n);
  // The pairs of the deletes made since the row's first insert here were added by those deletes.
  if (files_[n].rowInserted) return kGo;
  for (const size_t d : rowDeleted_)
    if (d != n && Leads(d, n)) return kTakeBack;
  for (const size_t d : rowDeleted_)
    if (d != n) Pair(n, d);
  files_[n].rowInserted = true;
  rowInserted_.push_back(n);
  return kGo;
}

std::vector<size_t> CRunOrder::EndingWith(size_t n) const {
  std::vector<size_t> order;
  if (n >= files_.size()) return {n};
  // Depth first over the files that must end before: each after those it waits for.
  std::vector<char> state(files_.size(), 0);  // 1 on the way, 2 placed
  std::vector<std::pair<size_t, size_t>> stack{{n, 0}};
  state[n] = 1;
  while (!stack.empty()) {
    auto& [at, next] = stack.back();
    const std::vector<size_t>& before = files_[at].before;
    if (next < before.size()) {
      const size_t p = before[next++];
      if (!state[p]) {
        state[p] = 1;
        stack.emplace_back(p, 0);
      }
      continue;
    }
    state[at] = 2;
    // Each file is placed after all its before files: with before(1) = {2} and before(2) = {3},
    // EndingWith(1) gives 3, 2, 1.
    order.push_back(at);
    stack.pop_back();
  }
  return order;
}

std::vector<size_t> CRunOrder::EndOrder(const std::vector<char>& held) const {
  const auto isHeld = [&](size_t i) { return i < held.size() && held[i]; };
  std::vector<size_t> order;
  std::vector<char> placed(held.size(), 0);
  const auto ready = [&](size_t i) {
    if (placed[i] || !isHeld(i)) return false;
    if (i < files_.size())
      for (const size_t p : files_[i].before)
        if (isHeld(p) && !placed[p]) return false;
    return true;
  };
  for (bool more = true; more;) {
    more = false;
    // Among the files whose every file to end first has ended, those that lost no record go first.
    for (const bool lost : {false, true}) {
      // Each pass places one file and rescans from 0, the files that lost no record first: with 0
      // and 1 held, only 0 deleted and no pairs, the order is 1, then 0.
      for (size_t i = 0; i < held.size() && !more; ++i) {
        if (Deleted(i) != lost || !ready(i)) continue;
        placed[i] = 1;
        order.push_back(i);
        more = true;
      }
      if (more) break;
    }
  }
  // The pairs form no circle, so nothing is left; should they, the rest still ends, and the check
  // of the order before any end refuses it.
  for (size_t i = 0; i < held.size(); ++i)
    if (!placed[i] && isHeld(i)) order.push_back(i);
  return order;
}

void CRunOrder::Ended(size_t n) {
  if (n >= files_.size()) return;
  File& f = files_[n];
  // Both ends are dropped, so Leads no longer passes through n; rowDeleted stays set until
  // RowEnded.
  for (const size_t p : f.before) Remove(files_[p].after, n);
  for (const size_t s : f.after) Remove(files_[s].before, n);
  f.before.clear();
  f.after.clear();
  f.deleting = false;
  if (f.rowInserted) {
    f.rowInserted = false;
    Remove(rowInserted_, n);
  }
}

void CRunOrder::RowEnded() {
  // A row that deleted from d has ended, so MayCloseCircle stops guessing for d and uses its
  // wentOn.
  for (const size_t d : rowDeletedEver_) files_[d].seen = true;
  rowDeletedEver_.clear();
  for (const size_t n : rowInserted_) files_[n].rowInserted = false;
  for (const size_t n : rowDeleted_) files_[n].rowDeleted = false;
  rowInserted_.clear();
  rowDeleted_.clear();
}

void CRunOrder::RunEnded() {
  for (File& f : files_) {
    f.before.clear();
    f.after.clear();
    // wentOn, seen and rowDeletedEver_ are left as they are, because the row in hand may go on in
    // the next run.
    f.deleting = f.rowInserted = f.rowDeleted = false;
  }
  rowInserted_.clear();
  rowDeleted_.clear();
}

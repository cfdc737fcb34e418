#include "query/RunOrder.h"

#include <algorithm>

namespace {

void AddOnce(std::vector<size_t>& list, size_t n) {
  if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
}

}  // namespace

CRunOrder::File& CRunOrder::At(size_t n) {
  if (n >= files_.size()) files_.resize(n + 1);
  return files_[n];
}

bool CRunOrder::Leads(size_t from, size_t to) const {
  if (from >= files_.size()) return false;
  std::vector<size_t> stack{from};
  std::vector<char> seen(files_.size(), 0);
  while (!stack.empty()) {
    const size_t at = stack.back();
    stack.pop_back();
    for (const size_t next : files_[at].to) {
      if (next == to) return true;
      if (!seen[next]) {
        seen[next] = 1;
        stack.push_back(next);
      }
    }
  }
  return false;
}

bool CRunOrder::IsTarget(size_t n) const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (i != n && std::find(files_[i].to.begin(), files_[i].to.end(), n) != files_[i].to.end()) return true;
  return false;
}

bool CRunOrder::CouldCloseCircle(size_t n) const {
  // Only a file records went to can be left for a file that ends after it.
  if (!IsTarget(n)) return false;
  const File& f = files_[n];
  if (!f.seen) return true;
  return std::any_of(f.after.begin(), f.after.end(), [&](size_t t) { return t != n && Leads(t, n); });
}

void CRunOrder::AddMove(size_t from, size_t to) { AddOnce(At(from).to, to); }

CRunOrder::Verdict CRunOrder::Deleting(size_t n) {
  At(n);
  if (!rowInsertedEver_) {
    // The record may be on its way to a file the row inserts into later, which must then end
    // before this one: where that could close a circle, the row begins a run of its own.
    if (firstDeleted_.empty() && CouldCloseCircle(n)) return kEndFirst;
    AddOnce(firstDeleted_, n);
    AddOnce(rowFirst_, n);
  } else {
    // The records the row inserted so far may be this one's: their files end first.
    if (std::any_of(inserted_.begin(), inserted_.end(), [&](size_t t) { return t != n && Leads(t, n); }))
      return kEndFirst;
    for (const size_t t : inserted_)
      if (t != n) AddMove(n, t);
  }
  File& f = files_[n];
  f.deleting = true;
  if (!f.deleted) {
    f.deleted = true;
    deleted_.push_back(n);
  }
  return kGo;
}

CRunOrder::Verdict CRunOrder::Inserting(size_t n) {
  At(n);
  rowInsertedEver_ = true;
  for (const size_t s : rowFirst_) AddOnce(files_[s].after, n);
  if (files_[n].inserted) return kGo;
  // A record the row deleted before inserting anything may be the one going here: its old file
  // must end after this one, which an order learnt before may forbid.
  for (const size_t s : firstDeleted_)
    if (s != n && Leads(n, s)) return kTakeBack;
  for (const size_t s : deleted_)
    if (s != n && !Leads(n, s)) AddMove(s, n);
  files_[n].inserted = true;
  inserted_.push_back(n);
  return kGo;
}

void CRunOrder::RowEnded() {
  for (const size_t s : rowFirst_) files_[s].seen = true;
  rowFirst_.clear();
  rowInsertedEver_ = false;
  for (const size_t n : inserted_) files_[n].inserted = false;
  for (const size_t n : deleted_) files_[n].deleted = false;
  inserted_.clear();
  deleted_.clear();
  firstDeleted_.clear();
}

void CRunOrder::RunEnded() {
  for (File& f : files_) {
    f.to.clear();
    f.deleting = f.inserted = f.deleted = false;
  }
  inserted_.clear();
  deleted_.clear();
  firstDeleted_.clear();
}

std::vector<size_t> CRunOrder::EndOrder(const std::vector<char>& held) const {
  const auto isHeld = [&](size_t i) { return i < held.size() && held[i]; };
  const auto deleting = [&](size_t i) { return i < files_.size() && files_[i].deleting; };
  std::vector<size_t> order;
  std::vector<char> placed(held.size(), 0);
  const auto ready = [&](size_t i) {
    if (placed[i] || !isHeld(i)) return false;
    if (i < files_.size())
      for (const size_t t : files_[i].to)
        if (isHeld(t) && !placed[t]) return false;
    return true;
  };
  for (bool more = true; more;) {
    more = false;
    // Among the files whose records' new files have ended, those that lost no record go first.
    for (const bool lost : {false, true}) {
      for (size_t i = 0; i < held.size() && !more; ++i) {
        if (deleting(i) != lost || !ready(i)) continue;
        placed[i] = 1;
        order.push_back(i);
        more = true;
      }
      if (more) break;
    }
  }
  // The moves form no circle, so nothing is left; should one have, its files still end.
  for (size_t i = 0; i < held.size(); ++i)
    if (!placed[i] && isHeld(i)) order.push_back(i);
  return order;
}

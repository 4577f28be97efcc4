#include "kernels/minors/swept_minors.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "kernels/exact/exact_zeros.h"
#include "kernels/kernels.h"
#include "kernels/minors/swept_row.h"
#include "kernels/reference.h"
#include "kernels/row_order.h"
#include "kernels/strict_float.h"

namespace trelvo::kernels::minors {
namespace {

// Below this many minors in a row, each going its own way is as fast.
constexpr int64_t kSweptRowMinors = 4;
// Below this many minors in a set, each goes on as a set of its own.
constexpr int64_t kFewMembers = 2;
// The room that the sets of one row waiting their turn may take, at most:
// on a large matrix, sets parted from sets parted from others could else
// take more than the machine has.
constexpr int64_t kWaitingSetsBytes = int64_t{64} << 20;

}  // namespace

namespace swept {

SweptRow::SweptRow(const isa::Isa& x, const Minors& m, MinorBatch& batch,
                   std::vector<SweptRoom>& rooms, int64_t i, float* det)
    : x_(x),
      m_(m),
      n_(m.n),
      batch_(batch),
      rooms_(rooms),
      i_(i),
      det_(det),
      maxWaiting_(std::max<int64_t>(1, kWaitingSetsBytes / (n_ * n_ * kBytesPerEntry))),
      laneDet_(x.lanes),
      zero_(std::make_unique<bool[]>(static_cast<size_t>(n_))) {}

void SweptRow::reduce(const std::vector<int64_t>& cols) {
  pending_.push_back({startWithoutRow(cols), 0});
  while (!pending_.empty()) {
    Pending p = std::move(pending_.back());
    pending_.pop_back();
    sweepFrom(p.steps, p.sweepFrom);
    goOn(p.steps);
    giveBack(p.steps);
  }
}

SweptRoom SweptRow::takeRoom() {
  if (rooms_.empty())
    return {std::vector<float>(n_ * n_), std::vector<modular::Residue>(n_ * n_),
            std::vector<modular::Residue>(n_ * n_)};
  SweptRoom room = std::move(rooms_.back());
  rooms_.pop_back();
  return room;
}

void SweptRow::giveBack(SweptSteps& s) {
  auto [first, second] = std::move(s.exact).release();
  rooms_.push_back({std::move(s.a), std::move(first), std::move(second)});
}

SweptSteps SweptRow::startWithoutRow(const std::vector<int64_t>& cols) {
  SweptRoom room = takeRoom();
  const int64_t last = (n_ - 1) * n_;
  for (int64_t r = 0; r * n_ < last; ++r) {
    const int64_t from = (r + (r >= i_)) * n_;
    std::copy_n(m_.a + from, n_, room.a.begin() + r * n_);
    std::copy_n(m_.residues.begin() + from, n_, room.first.begin() + r * n_);
    std::copy_n(m_.secondResidues.begin() + from, n_, room.second.begin() + r * n_);
  }
  std::fill(room.a.begin() + last, room.a.end(), 0.0f);
  std::fill(room.first.begin() + last, room.first.end(), 0.0);
  std::fill(room.second.begin() + last, room.second.end(), 0.0);
  SweptSteps s;
  s.order = RowOrder(n_);
  s.a = std::move(room.a);
  s.exact = ExactResidues(std::move(room.first), std::move(room.second), n_);
  s.members = cols;
  return s;
}

// The entries from the steps on, which are all that the steps, the sweeps
// and the minors read again.
SweptSteps SweptRow::copyOf(const SweptSteps& s) {
  SweptRoom room = takeRoom();
  const int64_t count = n_ - s.steps;
  const int64_t start = s.steps * n_ + s.steps;
  for (int64_t r = s.steps; r < n_; ++r) {
    std::copy_n(s.a.begin() + s.order.at(r) * n_ + s.steps, count,
                room.a.begin() + r * n_ + s.steps);
  }
  s.exact.copyInOrder(0, s.steps, room.first.data() + start, n_);
  s.exact.copyInOrder(1, s.steps, room.second.data() + start, n_);
  SweptSteps copy;
  copy.order = RowOrder(n_);
  copy.a = std::move(room.a);
  copy.exact = ExactResidues(std::move(room.first), std::move(room.second), n_);
  copy.steps = s.steps;
  copy.sign = s.sign;
  copy.before = s.before;
  copy.ownColumn = s.ownColumn;
  copy.zeroHidesBelowPassed = s.zeroHidesBelowPassed;
  return copy;
}

// The steps up to each member's column, a batch of lanes at a time, the
// smallest columns first; the sweeps after them may part the set again.
void SweptRow::goOn(SweptSteps& s) {
  while (!s.members.empty()) {
    if (s.zeroHidesBelowPassed) {
      for (int64_t j : s.members) detOf(s.leftOut(j)) = plain(s.leftOut(j));
      s.members.clear();
      return;
    }
    if (static_cast<int64_t>(s.members.size()) < kFewMembers && s.ownColumn < 0) {
      partAlone(s);
      continue;
    }
    // The lanes' blocks have a side of at least 3.
    if (s.steps == std::min(s.members.front(), n_ - 3)) {
      takeLanes(s);
      continue;
    }
    step(s);
    sweepFrom(s, s.steps);
  }
}

// Each member of a set of few goes on as a set of its own, which walks its
// minor's steps to the end: the lanes would take one minor in the time of
// many.
void SweptRow::partAlone(SweptSteps& s) {
  std::for_each(s.members.begin() + 1, s.members.end(), [&](int64_t j) { goOnAlone(s, j); });
  s.members.resize(1);
  leaveOutOwnColumn(s);
}

// Member j goes on at once as a set of its own, from a copy of the set's
// state: such a set parts no more, and its room serves the next at once
// (many waiting would each take fresh pages).
void SweptRow::goOnAlone(const SweptSteps& s, int64_t j) {
  SweptSteps part = copyOf(s);
  part.members = {j};
  leaveOutOwnColumn(part);
  // Its sweeps so far have been those of its minor.
  goOn(part);
  giveBack(part);
}

// The set's only member's column out, the columns right of it each moved
// one to the left from the steps on: the member becomes the minor without
// the last column, whose last column is never read.
void SweptRow::leaveOutOwnColumn(SweptSteps& s) const {
  const int64_t j = s.members.front();
  s.ownColumn = j;
  s.members.front() = n_ - 1;
  if (j == n_ - 1) return;
  s.exact.secondResidues();
  auto [first, second] = std::move(s.exact).release();
  auto shift = [&](auto& values) {
    for (int64_t r = s.steps; r < n_; ++r) {
      const auto row = values.begin() + r * n_;
      std::copy(row + j + 1, row + n_, row + j);
    }
  };
  shift(s.a);
  shift(first);
  shift(second);
  s.exact = ExactResidues(std::move(first), std::move(second), n_);
}

// Column step k on the columns right of it. A pivot that counts as zero
// has only zeros below it, which the sweep left as floats +0.0: the step
// then changes no float.
void SweptRow::step(SweptSteps& s) const {
  const int64_t k = s.steps++;
  s.before = productInOrder(s.before, s.a[k * n_ + k]);
  eliminateRightOfPivot(s.a.data(), n_, k);
  s.exact.eliminateColumn(k, k + 1);
}

void SweptRow::takeLanes(SweptSteps& s) {
  const int64_t side = n_ - s.steps;
  const int used = static_cast<int>(std::min<int64_t>(x_.lanes, s.members.size()));
  std::vector<int32_t> rows(x_.lanes, static_cast<int32_t>(side - 1));
  std::vector<int32_t> cols(x_.lanes);
  for (int t = 0; t < used; ++t) cols[t] = static_cast<int32_t>(s.members[t] - s.steps);
  block_.resize(side * side);
  for (int64_t r = 0; r < side; ++r) {
    std::copy_n(s.a.begin() + (s.steps + r) * n_ + s.steps, side, block_.begin() + r * side);
  }
  // The first prime's residues alone: the second's steps wait on.
  auto residues = [&] {
    blockResidues_.resize(side * side);
    s.exact.copyInOrder(0, s.steps, blockResidues_.data(), side);
    return blockResidues_.data();
  };
  const uint32_t allLanes = used == 32 ? ~uint32_t{0} : (uint32_t{1} << used) - 1;
  const uint32_t fallback = reduceBlockLanes(x_, batch_, block_.data(), residues, side, s.before,
                                             rows, cols, used, allLanes, laneDet_.data());
  std::vector<int64_t> metZero;
  for (int t = 0; t < used; ++t) {
    const int64_t j = s.members[t];
    if (fallback >> t & 1) {
      metZero.push_back(j);
    } else {
      detOf(s.leftOut(j)) = productInOrder(static_cast<float>(s.sign), laneDet_[t]);
    }
  }
  s.members.erase(s.members.begin(), s.members.begin() + used);
  // Those whose lanes met a zero go on each as a set of its own (taken
  // again from later steps, their lanes would mostly meet it again).
  for (int64_t j : metZero) {
    if (s.ownColumn >= 0) {
      detOf(s.leftOut(j)) = alone(s, j);
    } else {
      goOnAlone(s, j);
    }
  }
}

// The minor without column j from the set's state on, one step at a time.
// Its own sweep comes first: where the set's sweeps have been for it, that
// changes nothing; where they have not yet, it takes them.
float SweptRow::alone(const SweptSteps& s, int64_t j) {
  if (s.zeroHidesBelowPassed) return plain(s.leftOut(j));
  // The block from the steps on: its last row is the missing one.
  const int64_t at = s.steps * n_ + s.steps;
  const int64_t block = n_ - s.steps;
  auto leaveOutOfBlock = [&](const auto& from, auto& to) {
    leaveOut(from.data() + at, n_, block, block - 1, j - s.steps, to.data());
  };
  batch_.makeRoomForMinor(block - 1);
  leaveOutOfBlock(s.a, batch_.minor);
  leaveOutOfBlock(s.exact.firstResidues(), batch_.minorFirst);
  leaveOutOfBlock(s.exact.secondResidues(), batch_.minorSecond);
  return reduceOneByOne(batch_, block - 1, s.before, s.sign);
}

// The minor without column `column` as the plain code takes it, from the
// matrix.
float SweptRow::plain(int64_t column) const {
  batch_.makeRoomForMinor(n_ - 1);
  return reference::minorDeterminant(m_.a, n_, i_, column, batch_.minor.data());
}

}  // namespace swept

bool sweptRowPays(const Minors& m, int64_t i, int64_t minors) {
  return minors >= kSweptRowMinors && m.n >= 4 && m.exactValues.finiteWithoutRow(i);
}

void reduceRowWithSweeps(const isa::Isa& x, const Minors& m, MinorBatch& batch,
                         std::vector<SweptRoom>& rooms, int64_t i, const std::vector<int64_t>& cols,
                         float* det) {
  swept::SweptRow(x, m, batch, rooms, i, det).reduce(cols);
}

}  // namespace trelvo::kernels::minors

// The state of the minors of one row taken together, and their walk (see
// swept_minors.h): swept_minors.cpp their sets and steps, swept_sweeps.cpp
// their sweeps' decisions, which part the sets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/exact/exact_zeros.h"
#include "kernels/minors/minor_batch.h"
#include "kernels/minors/swept_minors.h"
#include "kernels/row_order.h"

namespace trelvo::kernels::minors::swept {

// The matrix without row i, its missing row last and zero (square, so that
// the steps and the residues of a square matrix serve), after `steps`
// column steps and the sweeps after them, as each minor without one of the
// columns `members` takes them.
struct SweptSteps {
  std::vector<float> a;
  ExactResidues exact;
  std::vector<int64_t> members;  // ascending
  // Within a sweep, the row of `a` at each position: the sweep's
  // exchanges move only these (the residues keep an order of their own),
  // and its end the rows (place()).
  RowOrder order;
  int64_t steps = 0;
  int sign = 1;
  float before = 1.0f;  // the product of the diagonal entries left of the steps to come
  // When not -1: the set is the one minor without this column, moved into
  // the place of the minor without the last one (its only member).
  int64_t ownColumn = -1;
  // A pivot passed as zero had below it a float zero whose exact value is
  // not. The plain steps look at every position after every step: after an
  // infinite factor that zero is a NaN there, which counts as non-zero, and
  // their sweep exchanges at the passed position, which these steps never
  // look at again. Such a set's minors are taken the plain way.
  bool zeroHidesBelowPassed = false;
  // The column of the whole matrix that member j leaves out.
  int64_t leftOut(int64_t j) const { return ownColumn >= 0 ? ownColumn : j; }
};

// What a sweep does at one position, for one column, to the set's state:
// when the diagonal entry counts as zero, the exchange of row k with each
// row of `rows` in turn, or, when there is none, the entries of the column
// from the diagonal down that count as zero but whose float is not, made
// +0.0 (`cleared`). Two decisions that do the same leave the same state,
// whatever they tested.
struct Decision {
  std::vector<int64_t> rows;
  int64_t column = 0;
  std::vector<int64_t> cleared;
  // With nothing to exchange: below the diagonal, a float zero whose exact
  // value is not.
  bool hidesNonZero = false;

  bool operator==(const Decision& other) const {
    return rows == other.rows && cleared == other.cleared &&
           (cleared.empty() || column == other.column);
  }
  // None, its room kept for the next.
  void clear() {
    rows.clear();
    column = 0;
    cleared.clear();
    hidesNonZero = false;
  }
};

class SweptRow {
 public:
  SweptRow(const isa::Isa& x, const Minors& m, MinorBatch& batch, std::vector<SweptRoom>& rooms,
           int64_t i, float* det);

  void reduce(const std::vector<int64_t>& cols);

 private:
  struct Pending {
    SweptSteps steps;
    int64_t sweepFrom;
  };

  SweptSteps startWithoutRow(const std::vector<int64_t>& cols);
  SweptSteps copyOf(const SweptSteps& s);
  SweptRoom takeRoom();
  void giveBack(SweptSteps& s);
  void sweepFrom(SweptSteps& s, int64_t first);
  inline bool countsAsZero(const SweptSteps& s, int64_t p, int64_t column) const;
  void decide(const SweptSteps& s, int64_t k, bool right, bool left);
  void nonZeroBelow(const SweptSteps& s, int64_t k, int64_t column, std::vector<int64_t>& rows);
  void decideFlushes(const SweptSteps& s, int64_t k, int64_t column, Decision& d) const;
  void settle(SweptSteps& s, int64_t k, const Decision& d);
  void place(SweptSteps& s) const;
  void partAlone(SweptSteps& s);
  void goOnAlone(const SweptSteps& s, int64_t j);
  void leaveOutOwnColumn(SweptSteps& s) const;
  void goOn(SweptSteps& s);
  void step(SweptSteps& s) const;
  void takeLanes(SweptSteps& s);
  float alone(const SweptSteps& s, int64_t j);
  float plain(int64_t column) const;
  float& detOf(int64_t j) { return det_[i_ * n_ + j]; }

  // A float and its residues modulo both primes.
  static constexpr int64_t kBytesPerEntry = sizeof(float) + 2 * sizeof(modular::Residue);

  const isa::Isa& x_;
  const Minors& m_;
  int64_t n_;
  MinorBatch& batch_;
  std::vector<SweptRoom>& rooms_;
  int64_t i_;
  float* det_;
  int64_t maxWaiting_;
  std::vector<Pending> pending_;  // sets parted from others, their sweep to go on
  std::vector<float> block_;
  std::vector<modular::Residue> blockResidues_;
  std::vector<float> laneDet_;
  // The decisions at the sweep's position, for column k and column k + 1.
  Decision high_;
  Decision low_;
  // Per position below the sweep's, whether its entry counts as zero.
  std::unique_ptr<bool[]> zero_;
};

}  // namespace trelvo::kernels::minors::swept

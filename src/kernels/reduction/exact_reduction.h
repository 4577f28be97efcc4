// The determinant's reduction of one working copy, with the zero test on
// exact values (kernels/exact/exact_zeros.h) on every path.
//
// On a large matrix the steps go in stretches between the sweeps that act.
// The first prime's residues take the steps without exchanges, blocked and
// in place, a panel ahead of the floats: the first value a sweep tests
// that is zero modulo the first prime (as a rule an exact zero) ends the
// stretch before the sweep that meets it. The float steps run blocked up
// to there, or up to a float zero on the diagonal, and the residues keep
// as many of their panel's steps; the second prime's wait, read at a few
// entries from the stretch's corner alone, and the plain sweep with the
// exact test acts. As long as no sweep
// acts, the steps give the floats and the residues of the plain code, so
// the results are its own, bit for bit.
// A sweep after step j looks at the positions from j + 1 on: those before
// it have nothing left to do (see sweepFrom). A zero pivot with nothing
// below it is passed where its step changes nothing, and the stretches go
// on past it; the one-step stretches of small numbers, which meet a zero
// after nearly every early step, are taken without a look ahead, each
// row noting its zeros as the step writes it, for the sweep after it; the
// float rows move to the sweeps' order only before a blocked stretch.
//
// Most large matrices take a shorter way. The first step and the sweep
// after it are worked out from the entries themselves (kernels/reduction/first_step.h),
// where whole numbers meet their exact zeros most. After it, as long as no
// value a sweep tests is zero modulo the first prime, none is exactly zero
// and only float zeros make a sweep act: the float steps run blocked up to
// each float zero on the diagonal, the residues of the first prime alone
// (one scratch copy) take the same steps beside them, and the sweep there
// exchanges rows of both. At the first zero residue under a float that is
// not zero the matrix is put back and goes the way above, unless that
// residue is the last diagonal entry's, which no sweep tests (a singular
// matrix's, as a rule): the second prime's residues, taken then, tell
// whether it is exactly zero.
//
// On both ways, rows that are zero at the last positions (rows that repeat
// others, as a rule, which the sweeps move down) make no sweep act again:
// the steps no longer stop at their zeros, and a rank or a system, which
// stop at the first column passed over, stop at the first of them.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "kernels/exact/exact_zeros.h"
#include "kernels/kernels.h"
#include "kernels/reduction/reduction.h"

namespace trelvo::kernels {

class FirstStep;
namespace modular {
class Field;
struct TestedValue;
}  // namespace modular

using reduction::StepsUntil;
using reduction::untilStep;

/// The float steps from `first` on without sweeps, as far as `until` says
/// (see reduction.h), or up to the first step after which a sweep would
/// find a zero on the diagonal before position `swept` (n - 1 as a rule:
/// no sweep tests the last); returns the steps taken in all. The entries
/// from the column of the last step on end as the plain steps leave them:
/// on the blocked code of the variant in use, those left of it in no
/// particular state; on the plain code, which defines them, every entry.
using FloatSteps = std::function<int64_t(float* a, int64_t n, int64_t first,
                                         const StepsUntil& until, int64_t swept)>;
int64_t blockedFloatSteps(float* a, int64_t n, int64_t first, const StepsUntil& until,
                          int64_t swept);
int64_t plainFloatSteps(float* a, int64_t n, int64_t first, const StepsUntil& until, int64_t swept);

class Reduction {
 public:
  /// The reduction of the n x n matrix in `a` (written in place); its exact
  /// values are those of its entries now (none when one is not finite).
  Reduction(float* a, int64_t n);
  /// The same, given the residues of its entries now (exact zeros in use,
  /// every entry finite).
  Reduction(float* a, int64_t n, ExactResidues residues);

  int sign() const { return sign_; }
  /// stepsForDiagonal tells `progress` of the steps it has taken, now and
  /// then (the fast way may tell nothing until it ends).
  void showProgress(ProgressHook progress) { progress_ = std::move(progress); }
  /// The pivot sweep: from the position of the next column step on, the
  /// positions before it having nothing left to do (see sweepFrom).
  void sweep();
  /// The column step j (its elimination; the sweep is apart).
  void columnStep(int64_t j);
  /// All n column steps, each followed by a sweep, for the determinant:
  /// the diagonal and the sign end as those steps leave them; the other
  /// entries may end in no particular state. `restore`, which puts `a` back
  /// as it was at the call, may be called. `floatSteps` takes the float
  /// steps between the sweeps that act.
  /// REQUIRES: a sweep has run since the last change, and no column step.
  void stepsForDiagonal(const std::function<void()>& restore,
                        const FloatSteps& floatSteps = blockedFloatSteps);
  /// The same steps one by one, unblocked: for a small side, or for each of
  /// many minors, which a blocked reduction's set-up would outweigh.
  /// REQUIRES: as stepsForDiagonal.
  void stepsOneByOne();
  /// The sign times the diagonal product, an entry that counts as zero
  /// taken as +0.0. For the last steps of a larger matrix: its diagonal
  /// product so far, from which this one goes on, and the sign of its
  /// exchanges so far.
  float determinant(float productBefore = 1.0f, int signBefore = 1) const;
  /// Whether no diagonal entry counts as zero, after stepsForDiagonal:
  /// whether the determinant is not zero, however small its product.
  bool diagonalHasNoZero() const;
  /// From now on the steps stop where a sweep finds the next column step's
  /// pivot counting as zero with no row below to exchange in, that
  /// position's flush done: the first column that the echelon form passes
  /// over, after which the later positions of its sweeps are no longer
  /// those of this one. The state is then that of the plain steps,
  /// exchange for exchange. For stepsForDiagonal with exact values only.
  void stopAtColumnPassed() { stopAtColumnPassed_ = true; }
  /// The column steps taken when the steps stopped so; -1 when they did
  /// not.
  int64_t stepsBeforeStop() const { return stoppedAfter_; }
  /// The exact values, in the rows' order, once the steps stopped so; this
  /// one knows no exact value after it.
  ExactResidues releaseExactValues() { return std::move(exact_); }
  /// The residues' storage, for another reduction to fill; this one knows
  /// no exact value after it.
  std::pair<std::vector<modular::Residue>, std::vector<modular::Residue>> releaseResidues() {
    return std::move(exact_).release();
  }

 private:
  void takeResiduesOfFloats();
  bool stepsWithNoZeroAhead(const std::function<void()>& restore, const FloatSteps& floatSteps);
  enum class FastWay { kDone, kLastEntryToSettle, kPivotToSettle, kFailed };
  FastWay stepsBesideFirstResidues(const std::function<void()>& restore, modular::Residue* residues,
                                   std::vector<int64_t>& rowAt, const FloatSteps& floatSteps);
  bool settledOnItsOwn(const modular::TestedValue& v) const;
  bool multiplesOfFirstPrimeAlone(const std::function<void()>& restore,
                                  const std::vector<int64_t>& rowAt,
                                  const std::vector<modular::TestedValue>& values);
  bool floatSweepBesideResidues(int64_t reached, modular::Residue* residues,
                                std::vector<int64_t>& rowAt);
  void settleLastEntry(const std::function<void()>& restore, const std::vector<int64_t>& rowAt,
                       modular::Residue* residues);
  bool secondLastPivotAloneLeft() const;
  bool stopAtPivot(int64_t q, const std::function<void()>& restore,
                   const std::vector<int64_t>& rowAt, const modular::Residue* residues);
  void passZeroRowsBelow(int64_t reached, const modular::Residue* residues);
  int64_t firstOfZeroRows(int64_t from, const modular::Residue* residues = nullptr) const;
  static void secondResiduesOfEntries(float* a, int64_t n, const std::function<void()>& restore,
                                      const std::vector<int64_t>& rowAt, modular::Residue* second);
  static void residuesInRowOrder(const modular::Field& field, const float* a, int64_t n,
                                 const int64_t* rowAt, modular::Residue* into);
  int64_t zerosOnDiagonalAfterFirstStep() const;
  void plainStepsFrom(int64_t first);
  void sweepFrom(int64_t first, bool fromNoted = false);
  void passStepsBefore(int64_t next);
  bool pivotCountsAsZero(int64_t j) const;
  void zeroPivotStep(int64_t j);
  bool zeroLostBelowZeroPivot() const;
  void oneStepNotingZeros(int64_t j);
  bool stepsRightOfPivotMayDiffer(int64_t done) const;
  void plainStepsAgain(const std::function<void()>& restore, int signAtStart);
  void tellProgress(int64_t steps) const;
  int64_t stepsBesideFirstPrime(int64_t done, int64_t limit, int64_t swept,
                                const FloatSteps& floatSteps);
  void stepsForDiagonalInStretches(const std::function<void()>& restore,
                                   const FloatSteps& floatSteps, int signAtStart);
  // The float entry at position (r, c), its row where floatRows_ has it.
  float floatAt(int64_t r, int64_t c) const { return a_[floatRows_.at(r) * n_ + c]; }
  const float* floatRowAt(int64_t r) const { return a_ + floatRows_.at(r) * n_; }
  // Moves the float rows to the positions floatRows_ gives them.
  void placeFloatRows() { floatRows_.applyTo(n_, a_); }

  float* a_;
  int64_t n_;
  int sign_ = 1;
  bool exactValues_;
  // Off until the first column step, or for good once no sweep can act.
  ExactResidues exact_;
  bool residuesTaken_ = false;
  // When the residues are dropped at the end: the last diagonal entry's.
  bool lastExactlyZero_ = false;
  ProgressHook progress_;
  mutable int64_t progressTold_ = 0;
  // The positions at which a sweep may act, for the fast way (see
  // FirstStep::sweptPositions).
  int64_t swept_ = n_ - 1;
  // The steps after which those positions stopped making a sweep act.
  int64_t sweptSince_ = 0;
  // The next column step's position; the zero pivots before it, each with
  // nothing below that counted as non-zero at its step.
  int64_t nextStep_ = 0;
  std::vector<int64_t> zeroPivots_;
  // The zeros that oneStepNotingZeros noted (see zero_bits.h), for the
  // sweep before step notedBefore_ (-1 once it has run).
  std::vector<uint64_t> notedFloatZeros_;
  std::vector<uint64_t> notedFirstPrimeZeros_;
  int64_t notedBefore_ = -1;
  // From a sweep after a noting step to the next step taken one by one,
  // the float rows stay where they are, this order giving their positions:
  // the step moves them no further than it reads and writes them anyway,
  // where moving them after the sweep would read and write each moved row
  // once more. Anything else that reads the floats places them first.
  RowOrder floatRows_{n_};
  // See stopAtColumnPassed.
  bool stopAtColumnPassed_ = false;
  int64_t stoppedAfter_ = -1;
  bool stopped() const { return stoppedAfter_ >= 0; }
};

}  // namespace trelvo::kernels

// The second prime's stretch left waiting, read at a few entries.
//
// A stretch of blocked steps ends, as a rule, at a value that a sweep tests
// and that is zero modulo the first prime: the second prime tells whether
// it is exactly zero. Taking the whole stretch for that costs its steps on
// every row below; the value depends only on the stretch's pivot rows and
// its own row, in the stretch's columns and its own: a corner of the
// matrix the stretch's length across. The stretch then goes on waiting,
// and the next one, with no exchange above it, waits as part of it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernels/exact/exact_zeros.h"
#include "kernels/exact/modular.h"
#include "kernels/exact/modular_lu.h"

namespace trelvo::kernels {

double ExactResidues::secondAt(int64_t row, int64_t c) const {
  if (worksOutAfterStretch(row, c)) return secondAfterStretch(row, c);
  return secondNow()[row * cols_ + c];
}

// While the corners worked out cost a quarter of the stretch's steps at
// most; a corner it allows counts towards that.
bool ExactResidues::worksOutAfterStretch(int64_t row, int64_t c) const {
  if (!stretchAloneWaits() || row < secondStepsToTake_ || c < secondStepsToTake_) return false;
  const int64_t side = secondStepsToTake_ - secondStepsFrom_ + 1;
  const int64_t below = cols_ - secondStepsFrom_;
  const int64_t work = side * side * side / 3;
  if (workedOut_ + work > (side - 1) * below * below / 4) return false;
  workedOut_ += work;
  return true;
}

// The stretch's steps on its pivot rows and `row`, in its columns and c:
// each step changes an entry from the entry itself, the pivot row's entry
// in its column and the row's in the pivot's column alone, so the corner's
// last entry ends as taking the stretch on the whole storage leaves it.
double ExactResidues::secondAfterStretch(int64_t row, int64_t c) const {
  const int64_t from = secondStepsFrom_;
  const int64_t steps = secondStepsToTake_ - from;
  const int64_t side = steps + 1;
  std::vector<modular::Residue> corner(static_cast<size_t>(side * side));
  for (int64_t i = 0; i < side; ++i) {
    const modular::Residue* source = second_.data() + (i < steps ? from + i : row) * cols_;
    std::copy(source + from, source + from + steps, corner.data() + i * side);
    corner[i * side + steps] = source[c];
  }
  modular::stepsWithoutExchanges(corner.data(), side, 0, steps, modular::kSecondPrime,
                                 modular::activeModularCode());
  return corner.back();
}

// The stretch waiting ends where these steps begin, and no row above its
// end has moved since.
bool ExactResidues::stretchGoesOnAt(int64_t from) const {
  if (!stretchAloneWaits() || secondStepsToTake_ != from) return false;
  for (int64_t k = 0; k < from; ++k) {
    if (order_.at(k) != k) return false;
  }
  return true;
}

}  // namespace trelvo::kernels

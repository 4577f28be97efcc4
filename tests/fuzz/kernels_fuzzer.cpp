// libFuzzer target: the vector kernels against the plain code, bit for bit.
//
// The dialogue fuzzer keeps matrices small, so it never reaches the blocked
// code that large sizes run on. Here the blocked product and reduction run
// at every size, and the batched minors' determinants at every side, on
// matrices made of values that exercise the rules (signed zeros, NaNs of
// both signs, infinities, subnormals) or of small whole numbers, singular
// or nearly, whose exact zeros the reduction's exact test decides, of
// small fills (ones, ones and twos...), with rows that repeat others, and
// of products of low rank; any
// difference from the plain code, to the last bit, stops the fuzzer. The
// determinant's own reduction runs too, at sides where it is blocked, and
// the rank and the system by that reduction against the echelon form.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "kernels/dispatch.h"
#include "kernels/exact/exact_zeros.h"
#include "kernels/kernels.h"
#include "kernels/reduction/echelon.h"
#include "kernels/reduction/exact_reduction.h"
#include "kernels/reference.h"

namespace {

namespace k = trelvo::kernels;

// The values a byte can stand for; the last entry means "the next four
// bytes, as they are".
const float kValues[] = {0.0f,
                         -0.0f,
                         1.0f,
                         -1.0f,
                         2.0f,
                         0.5f,
                         3.0f,
                         -7.0f,
                         0.1f,
                         1e30f,
                         -1e30f,
                         1e-45f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN()};
constexpr size_t kRawValue = sizeof kValues / sizeof kValues[0];

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  int64_t inRange(int64_t low, int64_t high) { return low + next() % (high - low + 1); }
  float value() {
    size_t pick = next() % (kRawValue + 1);
    if (pick < kRawValue) return kValues[pick];
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits = bits << 8 | next();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::vector<float> values(int64_t count) {
    std::vector<float> v(static_cast<size_t>(count));
    for (float& x : v) x = value();
    return v;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

template <class T>
void expectSameBits(const std::vector<T>& expected, const std::vector<T>& actual,
                    const char* what) {
  if (expected.size() != actual.size() ||
      (!expected.empty() &&
       std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(T)) != 0)) {
    std::fprintf(stderr, "%s differs from the plain code\n", what);
    std::abort();
  }
}

// Whole numbers from -1 to 3, and maybe a row the sum of two others.
std::vector<float> wholeNumbers(Bytes& in, int64_t n) {
  std::vector<float> v(static_cast<size_t>(n * n));
  for (float& x : v) x = static_cast<float>(in.next() % 5) - 1.0f;
  if (n >= 3 && in.next() % 2) {
    const int64_t r = in.inRange(0, n - 1), x = in.inRange(0, n - 1), y = in.inRange(0, n - 1);
    for (int64_t c = 0; c < n; ++c) v[r * n + c] = v[x * n + c] + v[y * n + c];
  }
  return v;
}

// Whole numbers from 1 to 1, 2 or 3: small fills meet exact zeros at
// nearly every one of their first steps.
std::vector<float> smallFill(Bytes& in, int64_t n) {
  const int top = static_cast<int>(in.inRange(1, 3));
  std::vector<float> v(static_cast<size_t>(n * n));
  for (float& x : v) x = static_cast<float>(1 + in.next() % top);
  return v;
}

// An n x k by k x n product of whole numbers from 0 to 2, k from 1 to 3:
// its rank is at most k.
std::vector<float> lowRankProduct(Bytes& in, int64_t n) {
  const int64_t k = in.inRange(1, 3);
  std::vector<float> left(static_cast<size_t>(n * k)), right(left.size());
  for (float& x : left) x = static_cast<float>(in.next() % 3);
  for (float& x : right) x = static_cast<float>(in.next() % 3);
  std::vector<float> v(static_cast<size_t>(n * n));
  k::reference::multiply(left.data(), right.data(), v.data(), n, k, n);
  return v;
}

// Whole numbers from 1 to 100, one to three rows copies of others (the
// last ones, often): zero rows from some step on, which the sweeps move
// down to the last positions.
std::vector<float> repeatedRows(Bytes& in, int64_t n) {
  std::vector<float> v(static_cast<size_t>(n * n));
  for (float& x : v) x = static_cast<float>(1 + in.next() % 100);
  const int64_t copies = std::min<int64_t>(in.inRange(1, 3), n - 1);
  for (int64_t t = 0; t < copies; ++t) {
    const int64_t to = in.next() % 2 ? n - 1 - t : in.inRange(0, n - 1);
    const int64_t from = in.inRange(0, n - 1);
    std::copy_n(v.begin() + from * n, n, v.begin() + to * n);
  }
  return v;
}

std::vector<float> wholeMatrix(Bytes& in, int64_t n) {
  switch (in.next() % 4) {
    case 0:
      return wholeNumbers(in, n);
    case 1:
      return smallFill(in, n);
    case 2:
      return repeatedRows(in, n);
    default:
      return lowRankProduct(in, n);
  }
}

std::vector<float> matrix(Bytes& in, int64_t n) {
  return in.next() % 2 ? wholeMatrix(in, n) : in.values(n * n);
}

void checkProduct(Bytes& in) {
  const int64_t rows = in.inRange(1, 40), inner = in.inRange(1, 40), cols2 = in.inRange(1, 40);
  const std::vector<float> f = in.values(rows * inner), s = in.values(inner * cols2);
  std::vector<float> expected(static_cast<size_t>(rows * cols2));
  std::vector<float> actual(expected.size());
  k::reference::multiply(f.data(), s.data(), expected.data(), rows, inner, cols2);
  k::blocked::multiply(f.data(), s.data(), actual.data(), rows, inner, cols2);
  expectSameBits(expected, actual, "blocked product");
  k::multiply(f.data(), s.data(), actual.data(), rows, inner, cols2);
  expectSameBits(expected, actual, "product");
}

void checkReduction(Bytes& in) {
  const int64_t n = in.inRange(1, 40);
  std::vector<float> expected = in.values(n * n);
  int expectedSign = 1;
  k::reference::pivotSweep(expected.data(), n, expectedSign);
  std::vector<float> actual = expected;
  int actualSign = expectedSign;
  k::reference::reduceColumns(expected.data(), n, expectedSign);
  k::blocked::reduceColumns(actual.data(), n, actualSign);
  expectSameBits(expected, actual, "blocked reduction");
  if (expectedSign != actualSign) {
    std::fprintf(stderr, "blocked reduction: sign %d, plain code %d\n", actualSign, expectedSign);
    std::abort();
  }
}

void checkMinors(Bytes& in) {
  const int64_t n = in.inRange(2, 14);
  const std::vector<float> a = matrix(in, n);
  std::vector<float> expected(static_cast<size_t>(n * n)), actual(expected.size());
  std::vector<uint8_t> expectedReduced(expected.size()), actualReduced(expected.size());
  k::reference::minorDeterminants(a.data(), n, expected.data(), expectedReduced.data());
  k::minorDeterminants(a.data(), n, actual.data(), actualReduced.data());
  expectSameBits(expected, actual, "minors' determinants");
  expectSameBits(expectedReduced, actualReduced, "minors' reduced flags");
}

void expectSameFloat(float expected, float actual, const char* what) {
  expectSameBits(std::vector<float>{expected}, std::vector<float>{actual}, what);
}

// The determinant's reduction with the exact zero test against its plain
// steps: the diagonal, the sign and the determinant.
void checkDeterminantSteps(Bytes& in) {
  const int64_t n = in.inRange(2, 90);
  std::vector<float> expected = matrix(in, n);
  std::vector<float> actual = expected;
  int sign = 1;
  k::ExactResidues none;
  k::exact::pivotSweep(expected.data(), n, sign, none);
  k::ExactResidues exact(expected.data(), n);
  k::exact::reduceColumns(expected.data(), n, sign, exact);
  k::Reduction r(actual.data(), n);
  r.sweep();
  const std::vector<float> swept = actual;
  r.stepsForDiagonal([&] { actual = swept; });
  std::vector<float> expectedDiagonal, actualDiagonal;
  for (int64_t d = 0; d < n; ++d) {
    expectedDiagonal.push_back(expected[d * n + d]);
    actualDiagonal.push_back(actual[d * n + d]);
  }
  expectSameBits(expectedDiagonal, actualDiagonal, "determinant's diagonal");
  if (sign != r.sign()) {
    std::fprintf(stderr, "determinant's reduction: sign %d, plain code %d\n", r.sign(), sign);
    std::abort();
  }
  const float det = k::productInOrder(static_cast<float>(sign),
                                      k::exact::diagonalProduct(expected.data(), n, exact));
  expectSameFloat(det, r.determinant(), "determinant");
}

// The echelon form as the program takes it for matrices too large to print
// its tableaux: the entries left of each pivot column are left alone.
k::Echelon echelonForm(std::vector<float>& a, int64_t rows, int64_t cols) {
  k::Echelon e(a.data(), rows, cols, false);
  e.sweep();
  for (int64_t c = 0; c < cols; ++c) {
    e.columnStep(c);
    e.sweep();
  }
  return e;
}

void expectSameCount(int64_t expected, int64_t actual, const char* what) {
  if (expected == actual) return;
  std::fprintf(stderr, "%s: %lld, echelon form %lld\n", what, static_cast<long long>(actual),
               static_cast<long long>(expected));
  std::abort();
}

// The rank and the system of n unknowns by the determinant's reduction,
// when it takes them, against the echelon form alone. A matrix with an
// infinity or a NaN has the rank its determinant tells (not zero: every
// column has its pivot), which the echelon form need not match.
void checkRankAndSystem(Bytes& in) {
  const int64_t n = in.inRange(2, 90);
  const std::vector<float> a = matrix(in, n);
  std::vector<float> b(static_cast<size_t>(n));
  for (float& x : b) x = static_cast<float>(in.next() % 4);

  const std::optional<int64_t> rank = k::rankByFastReduction(a.data(), 1, n);
  std::vector<float> plain = a;
  if (rank && k::allFinite(a.data(), n)) {
    expectSameCount(echelonForm(plain, n, n).pivots(), *rank, "rank");
  }

  const std::optional<k::SolvedSystem> fast = k::solveByFastReduction(a.data(), 1, b.data(), n);
  if (!fast) return;
  std::vector<float> ab;
  for (int64_t r = 0; r < n; ++r) {
    ab.insert(ab.end(), a.begin() + r * n, a.begin() + (r + 1) * n);
    ab.push_back(b[static_cast<size_t>(r)]);
  }
  const k::Echelon e = echelonForm(ab, n, n + 1);
  expectSameCount(e.pivotsBefore(n), fast->coefficientRank, "rank of the coefficients");
  expectSameCount(e.pivots(), fast->completeRank, "rank of the system");
  if (e.pivots() != e.pivotsBefore(n)) return;
  const k::ReducedSystem expected = k::reduceSystem(e, n);
  const k::ReducedSystem& actual = fast->reduced;
  if (expected.pivotColumns != actual.pivotColumns || expected.freeColumns != actual.freeColumns ||
      expected.coefficientIsZero != actual.coefficientIsZero) {
    std::fprintf(stderr, "system's reduced form: other columns than the echelon form's\n");
    std::abort();
  }
  expectSameBits(expected.values, actual.values, "system's values");
  expectSameBits(expected.coefficients, actual.coefficients, "system's coefficients");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  static const std::vector<std::string_view> variants = k::availableVariants();
  k::selectVariant(variants[in.next() % variants.size()]);
  switch (in.next() % 5) {
    case 0:
      checkProduct(in);
      break;
    case 1:
      checkReduction(in);
      break;
    case 2:
      checkDeterminantSteps(in);
      break;
    case 3:
      checkRankAndSystem(in);
      break;
    default:
      checkMinors(in);
      break;
  }
  return 0;
}

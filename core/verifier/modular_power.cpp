#include "core/verifier/modular_power.h"

#include <algorithm>
#include <utility>
#include <vector>

// Numbers are vectors of 32-bit limbs, least significant first; products are done in Montgomery
// form (R = 2^(32k) for a k-limb modulus), which needs an odd modulus.

namespace {

using Limbs = std::vector<uint32_t>;

// The big-endian bytes as k limbs; false when they need more.
bool ToLimbs(const uint8_t* bytes, size_t length, size_t k, Limbs* out) {
  out->assign(k, 0);
  for (size_t i = 0; i < length; ++i) {
    const size_t position = length - 1 - i;  // byte significance
    if (bytes[i] == 0) continue;
    if (position / 4 >= k) return false;
    (*out)[position / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (position % 4));
  }
  return true;
}

// a < b, both k limbs.
bool Less(const uint32_t* a, const uint32_t* b, size_t k) {
  for (size_t i = k; i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// a -= b over k limbs; returns the borrow.
uint32_t Subtract(uint32_t* a, const uint32_t* b, size_t k) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < k; ++i) {
    const uint64_t difference = static_cast<uint64_t>(a[i]) - b[i] - borrow;
    a[i] = static_cast<uint32_t>(difference);
    borrow = (difference >> 32) & 1;
  }
  return static_cast<uint32_t>(borrow);
}

// x = 2x mod n for x < n.
void DoubleMod(Limbs& x, const Limbs& n) {
  const size_t k = n.size();
  uint32_t carry = 0;
  for (size_t i = 0; i < k; ++i) {
    const uint32_t next = x[i] >> 31;
    x[i] = (x[i] << 1) | carry;
    carry = next;
  }
  if (carry || !Less(x.data(), n.data(), k)) Subtract(x.data(), n.data(), k);
}

class Montgomery {
 public:
  explicit Montgomery(Limbs modulus) : m_n(std::move(modulus)), m_t(m_n.size() + 2) {
    // -n^-1 mod 2^32 by Newton's iteration; n odd makes n its own inverse mod 8.
    uint32_t inverse = m_n[0];
    for (int i = 0; i < 4; ++i) inverse *= 2 - m_n[0] * inverse;
    m_n0 = 0 - inverse;
  }

  // out = a * b / R mod n for a, b < n (out may be a or b).
  void Multiply(const Limbs& a, const Limbs& b, Limbs& out) {
    const size_t k = m_n.size();
    uint32_t* t = m_t.data();
    std::fill(m_t.begin(), m_t.end(), 0);
    for (size_t i = 0; i < k; ++i) {
      uint64_t carry = 0;
      for (size_t j = 0; j < k; ++j) {
        const uint64_t sum = t[j] + static_cast<uint64_t>(a[j]) * b[i] + carry;
        t[j] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
      uint64_t sum = t[k] + carry;
      t[k] = static_cast<uint32_t>(sum);
      t[k + 1] = static_cast<uint32_t>(sum >> 32);
      // Adding m * n makes the lowest limb zero; the sum moves down one limb.
      const uint32_t m = t[0] * m_n0;
      sum = t[0] + static_cast<uint64_t>(m) * m_n[0];
      carry = sum >> 32;
      for (size_t j = 1; j < k; ++j) {
        sum = t[j] + static_cast<uint64_t>(m) * m_n[j] + carry;
        t[j - 1] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
      sum = t[k] + carry;
      t[k - 1] = static_cast<uint32_t>(sum);
      t[k] = t[k + 1] + static_cast<uint32_t>(sum >> 32);
    }
    // t < 2n: one subtraction brings it below n.
    if (t[k] != 0 || !Less(t, m_n.data(), k)) Subtract(t, m_n.data(), k);
    out.assign(t, t + k);
  }

 private:
  Limbs m_n;
  uint32_t m_n0 = 0;
  Limbs m_t;
};

// x^e in Montgomery form, for x in Montgomery form; one is R mod n. The exponent's bytes are
// big-endian.
Limbs Power(Montgomery& field, const Limbs& x, const Limbs& one, const uint8_t* exponent, size_t exponentLength) {
  Limbs result = one;
  bool started = false;  // leading zero bits leave one as it is
  for (size_t i = 0; i < exponentLength; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool set = (exponent[i] >> bit) & 1;
      if (!started) {
        if (set) result = x;
        started = set;
        continue;
      }
      field.Multiply(result, result, result);
      if (set) field.Multiply(result, x, result);
    }
  }
  return result;
}

}  // namespace

bool ModularPower(const uint8_t* base, size_t baseLength, const uint8_t* exponent, size_t exponentLength,
                  const uint8_t* modulus, size_t modulusLength, uint8_t* out, size_t outLength) {
  while (modulusLength > 0 && modulus[0] == 0) {
    ++modulus;
    --modulusLength;
  }
  if (modulusLength == 0 || (modulus[modulusLength - 1] & 1) == 0) return false;
  const size_t k = (modulusLength + 3) / 4;
  Limbs n;
  Limbs a;
  if (!ToLimbs(modulus, modulusLength, k, &n) || !ToLimbs(base, baseLength, k, &a) || !Less(a.data(), n.data(), k))
    return false;
  std::fill(out, out + outLength, 0);
  if (k == 1 && n[0] == 1) return true;  // everything is 0 modulo 1

  // R mod n: the modulus's top bit, doubled up to bit 32k.
  size_t bits = 32 * (k - 1);
  for (uint32_t top = n[k - 1]; top != 0; top >>= 1) ++bits;
  Limbs one(k, 0);
  one[(bits - 1) / 32] = uint32_t{1} << ((bits - 1) % 32);
  for (size_t i = bits - 1; i < 32 * k; ++i) DoubleMod(one, n);

  // R^2 mod n is 2^(32k) in Montgomery form: the power of 2R mod n.
  Montgomery field(n);
  Limbs two = one;
  DoubleMod(two, n);
  const uint32_t shift = static_cast<uint32_t>(32 * k);
  const uint8_t shiftBytes[4] = {static_cast<uint8_t>(shift >> 24), static_cast<uint8_t>(shift >> 16),
                                 static_cast<uint8_t>(shift >> 8), static_cast<uint8_t>(shift)};
  const Limbs rSquared = Power(field, two, one, shiftBytes, sizeof(shiftBytes));

  field.Multiply(a, rSquared, a);  // into Montgomery form
  Limbs result = Power(field, a, one, exponent, exponentLength);
  Limbs plainOne(k, 0);
  plainOne[0] = 1;
  field.Multiply(result, plainOne, result);  // out of it

  for (size_t i = 0; i < 4 * k; ++i) {
    const uint8_t byte = static_cast<uint8_t>(result[i / 4] >> (8 * (i % 4)));
    if (i >= outLength) {
      if (byte != 0) return false;
      continue;
    }
    out[outLength - 1 - i] = byte;
  }
  return true;
}

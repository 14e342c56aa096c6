#include "ed448_point.h"

#include <openssl/bn.h>

#include <memory>

namespace zm_security::detail {

namespace {

struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn bn() {
    return Bn(BN_new());
}

// The curve's d is −39081.
constexpr BN_ULONG kMinusD = 39081;

}  // namespace

bool decodes_as_ed448_point(std::span<const std::uint8_t, 57> encoding) {
    // The last byte carries only the sign of x; its other bits must be clear.
    if ((encoding[56] & 0x7F) != 0) return false;
    const bool x_negative = (encoding[56] & 0x80) != 0;

    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
    Bn p = bn(), y = bn(), y2 = bn(), u = bn(), v = bn(), w = bn(), e = bn(), r = bn();
    if (!ctx || !p || !y || !y2 || !u || !v || !w || !e || !r) return false;

    // p = 2^448 − 2^224 − 1.
    if (BN_set_bit(p.get(), 448) != 1) return false;
    Bn low = bn();
    if (!low || BN_set_bit(low.get(), 224) != 1 || BN_add_word(low.get(), 1) != 1 ||
        BN_sub(p.get(), p.get(), low.get()) != 1) {
        return false;
    }

    if (BN_lebin2bn(encoding.data(), 56, y.get()) == nullptr) return false;
    if (BN_cmp(y.get(), p.get()) >= 0) return false;

    // x² = u / v with u = y² − 1 and v = d·y² − 1 (v is never zero: d is no square).
    Bn d = bn(), one = bn();
    if (!d || !one || BN_copy(d.get(), p.get()) == nullptr || BN_sub_word(d.get(), kMinusD) != 1 ||
        BN_one(one.get()) != 1) {
        return false;
    }
    if (BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get()) != 1 ||
        BN_mod_sub(v.get(), v.get(), one.get(), p.get(), ctx.get()) != 1) {
        return false;
    }
    if (BN_is_zero(u.get())) return !x_negative;  // x = 0 has no negative encoding

    // Euler's criterion: u/v is a square when (u/v)^((p−1)/2) = 1.
    if (BN_mod_inverse(w.get(), v.get(), p.get(), ctx.get()) == nullptr ||
        BN_mod_mul(w.get(), w.get(), u.get(), p.get(), ctx.get()) != 1 ||
        BN_sub(e.get(), p.get(), one.get()) != 1 || BN_rshift1(e.get(), e.get()) != 1 ||
        BN_mod_exp(r.get(), w.get(), e.get(), p.get(), ctx.get()) != 1) {
        return false;
    }
    return BN_is_one(r.get());
}

}  // namespace zm_security::detail

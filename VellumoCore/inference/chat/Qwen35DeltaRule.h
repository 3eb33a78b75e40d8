#pragma once

#include <cstdint>

namespace vellumo::inference {

// The gated delta rule of one value head of a Gated DeltaNet layer. The state S [dv × dk] is updated
// per token t by S ← α_t S (I − β_t k_t k_tᵀ) + β_t v_t k_tᵀ with α_t = exp(g_t), and the output is
// o_t = S q_t read from the updated state. q and k rows are already normalised (and q scaled).
struct DeltaRuleSteps {
    int64_t count = 0;           // tokens
    int64_t dk = 0, dv = 0;      // key and value widths
    const float* q = nullptr;    // [count × dk]
    const float* k = nullptr;    // [count × dk]
    const float* v = nullptr;    // [count × dv]
    const float* beta = nullptr; // [count]
    const float* g = nullptr;    // [count], log decay (≤ 0)
};

// Token by token: what a single decoding step uses.
void deltaRuleRecurrent(const DeltaRuleSteps& steps, float* state, float* out);

// The same result computed a chunk of tokens at a time with matrix products, so a long prompt is not a
// loop of rank-one updates. `out` is [count × dv].
void deltaRuleChunked(const DeltaRuleSteps& steps, float* state, float* out, int64_t chunk = 64);

} // namespace vellumo::inference

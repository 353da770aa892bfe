#pragma once
// The inner loop of the target search: the summed dot products of the model points' unit
// gradients with the live unit gradients, for a block of neighbouring candidate centres at once.
// The live gradients lie in zero-bordered float planes, so candidate c of a row reads column
// c + offset of the plane and no point needs a bounds test. Runs with 8 lanes where the
// processor has AVX2 (chosen at run time), with 4 lanes otherwise; the sums are the same to the
// bit either way, each one added up point by point in the model's order.

#include <cstddef>

namespace mm {

// Candidates a block holds per row, at most.
constexpr int kBlockColumns = 16;
// Rows a block holds, at most.
constexpr int kBlockRows = 5;

struct ScoreBlock {
    const float* gx = nullptr;  // planes at the block's first candidate
    const float* gy = nullptr;
    size_t stride = 0;          // floats per plane row
    int rows = 1;               // 1..kBlockRows
    int columns = 1;            // 1..kBlockColumns
};

struct ScorePoints {
    const int* offset = nullptr;  // per point, into the planes
    const float* ux = nullptr;
    const float* uy = nullptr;
    int n = 0;
};

// sums[r * kBlockColumns + c] := sum over the points for candidate (c, r) of the block.
// With giveUp, returns false (sums undefined) as soon as no candidate of the block can still
// reach the score best: after point j the remaining n - j - 1 points add at most 1 each, and a
// candidate is lost once best * n > (n - j) + its partial sum.
bool blockSums(const ScoreBlock& block, const ScorePoints& points, bool giveUp, float best,
               float* sums);

// Whether the 8-lane kernel is used where the processor has it (the default); tests switch it
// off to check the 4-lane kernel on such processors too.
void useWideScoring(bool wide);

}  // namespace mm

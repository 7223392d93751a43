// Internal to "Vignette": the squared distances whose factor is settled
// without a square root.
//
// sqrt is correctly rounded and therefore monotone, so comparing d = sqrt(s)
// with a radius r is a comparison of s with a bound. Each bound is safe on its
// own: a wrong guess only costs a square root, never a byte.
#pragma once

namespace bandfx {

// A squared distance a with sqrt(a) < r, as large as found: every s <= a has
// d < r. -inf when r is NaN or not above 0.
double square_inside(double r);

// A squared distance b with sqrt(b) > r, as small as found: every s >= b has
// d > r. NaN (nothing compares) when r is NaN or +inf; 0 when r < 0.
double square_beyond(double r);

}  // namespace bandfx

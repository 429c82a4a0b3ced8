// Plain geometry values of the interface: points, sizes, rectangles, insets,
// ranges and affine transforms. Value types; any thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <ostream>

using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    // Exact comparison of doubles, without tolerance: 0.1 + 0.2 differs from 0.3.
    bool operator==(const CGPoint &) const = default;
};

struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize &) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect &) const = default;
};

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets &) const = default;
};

// A range of characters or items; location == NSNotFound means none.
struct NSRange {
    // The default is an empty range at the start, which is not the same as none.
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const NSRange &) const = default;
};
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(-1);
inline NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return {x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return {w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }
inline constexpr CGRect CGRectZero{};
inline constexpr CGSize CGSizeZero{};
inline constexpr CGPoint CGPointZero{};

inline CGFloat CGRectGetMinX(const CGRect &r) { return r.origin.x; }
inline CGFloat CGRectGetMinY(const CGRect &r) { return r.origin.y; }
inline CGFloat CGRectGetMaxX(const CGRect &r) { return r.origin.x + r.size.width; }
inline CGFloat CGRectGetMaxY(const CGRect &r) { return r.origin.y + r.size.height; }
// Not rounded: an origin of 10 and a width of 5 give 12.5.
inline CGFloat CGRectGetMidX(const CGRect &r) { return r.origin.x + r.size.width / 2; }
inline CGFloat CGRectGetMidY(const CGRect &r) { return r.origin.y + r.size.height / 2; }
inline CGFloat CGRectGetWidth(const CGRect &r) { return r.size.width; }
inline CGFloat CGRectGetHeight(const CGRect &r) { return r.size.height; }
inline bool CGRectContainsPoint(const CGRect &r, CGPoint p)
{
    // The left and top edges belong to the rectangle, the right and bottom ones do not, so a point
    // on the edge shared by two adjacent rectangles is in just one. With x 0 and width 10, 0 is
    // inside and 10 is outside.
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < CGRectGetMaxX(r) && p.y < CGRectGetMaxY(r);
}
inline bool CGRectIntersectsRect(const CGRect &a, const CGRect &b)
{
    // Strict comparisons, so rectangles that merely touch do not intersect: for x spans 0 to 10
    // and 10 to 15, the test 10 < 10 fails.
    return CGRectGetMinX(a) < CGRectGetMaxX(b) && CGRectGetMinX(b) < CGRectGetMaxX(a) &&
           CGRectGetMinY(a) < CGRectGetMaxY(b) && CGRectGetMinY(b) < CGRectGetMaxY(a);
}
inline CGRect CGRectInset(const CGRect &r, CGFloat dx, CGFloat dy)
{
    // Each side moves by dx or dy, hence the doubled amount in the size: a width of 10 at x 0 with
    // dx 2 becomes 6 at x 2. Negative amounts grow the rectangle.
    return CGRectMake(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}
// The smallest rectangle with whole-number edges that holds r.
inline CGRect CGRectIntegral(const CGRect &r)
{
    CGFloat x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    // The far edge is rounded, not the width. For x 0.6 and width 1 the edges 0.6 and 1.6 become 0
    // and 2, so the width is 2; rounding the width alone would leave 1 and cut the right part off.
    CGFloat x1 = std::ceil(CGRectGetMaxX(r)), y1 = std::ceil(CGRectGetMaxY(r));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// An affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct CGAffineTransform {
    // The defaults form the identity, so a default-constructed transform leaves points where they
    // are.
    CGFloat a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    bool operator==(const CGAffineTransform &) const = default;
};
inline constexpr CGAffineTransform CGAffineTransformIdentity{};
// t' = (step) then t, as the platform's CGAffineTransformTranslate/Rotate/Scale.
inline CGAffineTransform CGAffineTransformConcat(const CGAffineTransform &t1, const CGAffineTransform &t2)
{
    // The result applies t1 first and t2 second, and the order matters: t1's offset passes through
    // t2's matrix. Moving by 10 and then scaling by 2 gives tx 20; scaling first and then moving
    // gives tx 10.
    return {t1.a * t2.a + t1.b * t2.c,          t1.a * t2.b + t1.b * t2.d,
            t1.c * t2.a + t1.d * t2.c,          t1.c * t2.b + t1.d * t2.d,
            t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}
inline CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform &t, CGFloat x, CGFloat y)
{
    // The move is the first step, so it is measured in t's own units: on a t that scales by 2,
    // moving by 10 gives tx 20.
    return CGAffineTransformConcat(CGAffineTransform{1, 0, 0, 1, x, y}, t);
}
inline CGAffineTransform CGAffineTransformScale(const CGAffineTransform &t, CGFloat sx, CGFloat sy)
{
    // The step has no offset of its own, so t's tx and ty come through unchanged.
    return CGAffineTransformConcat(CGAffineTransform{sx, 0, 0, sy, 0, 0}, t);
}
inline CGAffineTransform CGAffineTransformRotate(const CGAffineTransform &t, CGFloat angle)
{
    // The angle is in radians. A positive one turns the x axis towards the y axis, which looks
    // clockwise where y grows downwards.
    CGFloat c = std::cos(angle), s = std::sin(angle);
    return CGAffineTransformConcat(CGAffineTransform{c, s, -s, c, 0, 0}, t);
}
inline CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform &t)
{
    // With a and d 2, tx 20 and the rest 0, the point (1, 3) becomes (22, 6).
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

inline std::ostream &operator<<(std::ostream &o, const CGSize &s) { return o << "{" << s.width << ", " << s.height << "}"; }
inline std::ostream &operator<<(std::ostream &o, const CGPoint &p) { return o << "{" << p.x << ", " << p.y << "}"; }
inline std::ostream &operator<<(std::ostream &o, const CGRect &r) { return o << "{" << r.origin << ", " << r.size << "}"; }

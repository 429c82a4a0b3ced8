#import <Foundation/Foundation.h>
#include <vector>
#include <string>

namespace util {
template <typename T>
class Box {
public:
    explicit Box(T v) : value(std::move(v)) {}
    T const& get() const noexcept { return value; }
private:
    T value;
};
}

@interface Holder : NSObject
- (void)store:(std::vector<int> const&)values;
@end

@implementation Holder {
    std::vector<int> _values;
}
- (void)store:(std::vector<int> const&)values {
    _values = values;
    auto lambda = [&](int x) -> int { return x * 2; };
    for (auto v : _values) NSLog(@"%d", lambda(v));
    util::Box<std::string> b{"text"};
    static_assert(sizeof(int) >= 4, "int too small");
}
@end

#import <Foundation/Foundation.h>
#include "local.h"

// A line comment
/* A block
   comment */
@interface Greeter : NSObject <NSCopying>
@property (nonatomic, copy) NSString *name;
- (instancetype)initWithName:(NSString *)name;
+ (void)greetAll:(NSArray<NSString *> *)names;
@end

@implementation Greeter
@synthesize name = _name;
- (instancetype)initWithName:(NSString *)name {
    if ((self = [super init])) {
        _name = [name copy];
    }
    return self;
}
+ (void)greetAll:(NSArray<NSString *> *)names {
    for (NSString *n in names) {
        NSLog(@"Hello, %@! %d", n, (int)[n length]);
    }
    dispatch_async(dispatch_get_main_queue(), ^{ NSLog(@"done"); });
    @try { [NSException raise:@"X" format:@"y"]; } @catch (NSException *e) { } @finally { }
    id x = @{ @"a": @1, @"b": @[ @YES, @NO ] };
    SEL s = @selector(initWithName:);
    (void)x; (void)s;
}
@end

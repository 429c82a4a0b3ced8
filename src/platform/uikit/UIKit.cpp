// Compiles every interface header once so that a broken header shows at once.
#include "platform/uikit/UIKit.h"

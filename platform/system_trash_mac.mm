// The Finder's trash through NSFileManager, which keeps "Put Back" working.

#include "platform/system_trash.h"

#import <Foundation/Foundation.h>

namespace carrowen::platform {

TrashOutcome move_to_system_trash(const std::filesystem::path& path) {
    @autoreleasepool {
        NSString* text = [NSString stringWithUTF8String:path.string().c_str()];
        if (text == nil) return {false, "The path is not valid UTF-8"};
        NSError* error = nil;
        const BOOL moved = [[NSFileManager defaultManager] trashItemAtURL:[NSURL fileURLWithPath:text]
                                                         resultingItemURL:nil
                                                                    error:&error];
        if (moved) return {true, {}};
        return {false, error != nil ? std::string([[error localizedDescription] UTF8String]) : "unknown error"};
    }
}

}  // namespace carrowen::platform

#include "app/qt/mac_title_bar.h"

#import <AppKit/AppKit.h>

#include <QPointer>
#include <QWidget>

#include "app_logger/logger.h"

namespace carrowen::app {

void use_mac_unified_title_bar(QWidget* window) {
    QPointer<QWidget> guard(window);
    @try {
        dispatch_async(dispatch_get_main_queue(), ^{
          if (!guard) return;
          NSView* view = reinterpret_cast<NSView*>(guard->winId());
          NSWindow* native = [view window];
          if (!native) return;
          native.styleMask |= NSWindowStyleMaskFullSizeContentView;
          [native setTitlebarAppearsTransparent:YES];
          [native setTitleVisibility:NSWindowTitleHidden];
          NSView* title_bar = [[native standardWindowButton:NSWindowCloseButton] superview];
          for (NSView* v in @[ title_bar ?: [NSNull null], [title_bar superview] ?: [NSNull null] ]) {
              if ([v isKindOfClass:[NSView class]] &&
                  [v respondsToSelector:@selector(setBackgroundColor:)]) {
                  [v performSelector:@selector(setBackgroundColor:) withObject:[NSColor clearColor]];
              }
          }
          NSView* content = [native contentView];
          if ([content superview]) [content setFrame:[[content superview] bounds]];
          [content setAutoresizingMask:NSViewWidthSizable | NSViewHeightSizable];
        });
    } @catch (NSException* e) {
        app_logger::get_logger("ui").warning(
            std::string("Could not set the macOS title bar style: ") + [[e name] UTF8String]);
    }
}

}  // namespace carrowen::app

#import <AppKit/AppKit.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "platform_qt.h"
#include "zm_rt/unique_function.h"
#include "zm_ui/platform.h"

namespace zm_ui::platform {

namespace {

NSWindow* native_window(QWidget& window) {
    NSView* view = (__bridge NSView*)reinterpret_cast<void*>(window.winId());
    return view.window;
}

NSString* ns_string(const std::string& text) {
    return [NSString stringWithUTF8String:text.c_str()] ?: @"";
}

class MacPlatform : public Platform {
  public:
    void hide_app() override { [NSApp hide:nil]; }

    void activate_app() override { [NSApp activateIgnoringOtherApps:YES]; }

    // Through Qt's loop rather than [NSApp terminate:], which would ask every
    // window to close first.
    void terminate_app() override { QCoreApplication::exit(0); }

    void minimise(QWidget& window) override { [native_window(window) miniaturize:nil]; }

    void activate_window(QWidget& window) override {
        NSWindow* ns = native_window(window);
        if (ns.miniaturized) [ns deminiaturize:nil];
        [ns makeKeyAndOrderFront:nil];
    }

    bool reduce_motion() override {
        return [[NSWorkspace sharedWorkspace] accessibilityDisplayShouldReduceMotion];
    }

    void style_window(QWidget& window, WindowKind kind) override {
        // The flags decide the native class (NSPanel for the splash), so they are
        // set before the native window exists.
        window.setWindowFlags(window_flags(kind, System::MacOS));
        // A tool panel would otherwise vanish whenever another application is active.
        if (kind == WindowKind::Splash) window.setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
        NSWindow* ns = native_window(window);
        [[ns standardWindowButton:NSWindowCloseButton] setHidden:YES];
        [[ns standardWindowButton:NSWindowMiniaturizeButton] setHidden:YES];
        [[ns standardWindowButton:NSWindowZoomButton] setHidden:YES];
        if (kind == WindowKind::Splash) {
            // Shown without taking the activation from the application in front;
            // no title bar and no dragging by the background either.
            if ([ns isKindOfClass:[NSPanel class]]) {
                ns.styleMask = NSWindowStyleMaskBorderless | NSWindowStyleMaskNonactivatingPanel;
            }
            ns.hidesOnDeactivate = NO;
            ns.movable = NO;
            ns.movableByWindowBackground = NO;
        }
        if (kind == WindowKind::Main) {
            // The native window is filled before Qt's first frame reaches it:
            // in the widget's own background, not the system's light one.
            const QColor background = window.palette().color(QPalette::Window);
            ns.backgroundColor = [NSColor colorWithSRGBRed:background.redF()
                                                     green:background.greenF()
                                                      blue:background.blueF()
                                                     alpha:1.0];
            ns.opaque = YES;
            ns.titlebarAppearsTransparent = YES;
            ns.titleVisibility = NSWindowTitleHidden;
            ns.styleMask |= NSWindowStyleMaskFullSizeContentView;
        }
    }

    void watch_visibility(QWidget& window, std::function<void(bool)> changed) override {
        NSWindow* ns = native_window(window);
        auto last = std::make_shared<std::optional<bool>>();
        auto report = std::make_shared<std::function<void(bool)>>(std::move(changed));
        id token = [[NSNotificationCenter defaultCenter]
            addObserverForName:NSWindowDidChangeOcclusionStateNotification
                        object:ns
                         queue:[NSOperationQueue mainQueue]
                    usingBlock:^(NSNotification*) {
                      const bool visible = (ns.occlusionState & NSWindowOcclusionStateVisible) != 0;
                      if (*last == visible) return;
                      *last = visible;
                      (*report)(visible);
                    }];
        QObject::connect(&window, &QObject::destroyed,
                         [token] { [[NSNotificationCenter defaultCenter] removeObserver:token]; });
    }

    // A native alert ignores a window title: the title goes into the text.
    void show_message_box(MessageBox box, zm_rt::UniqueFunction<void()> closed) override {
        auto done = std::make_shared<zm_rt::UniqueFunction<void()>>(std::move(closed));
        NSString* title = ns_string(box.title);
        NSString* text = ns_string(box.text);
        const NSAlertStyle style = box.critical  ? NSAlertStyleCritical
                                   : box.warning ? NSAlertStyleWarning
                                                 : NSAlertStyleInformational;
        dispatch_async(dispatch_get_main_queue(), ^{
          NSAlert* alert = [[NSAlert alloc] init];
          alert.alertStyle = style;
          alert.messageText = title;
          alert.informativeText = text;
          [alert addButtonWithTitle:@"OK"];
          [alert runModal];
          if (*done) std::exchange(*done, nullptr)();
        });
    }

    void set_clipboard_text(const std::string& text) override { qt::set_clipboard_text(text); }

    void choose_path(const zm_core::FileDialogOptions& options,
                     zm_rt::UniqueFunction<void(std::optional<std::string>)> chosen) override {
        qt::choose_path(options, std::move(chosen));
    }
};

}  // namespace

std::unique_ptr<Platform> make_system_platform() {
    return std::make_unique<MacPlatform>();
}

void prepare_font_system() {
    // Core Text has no configuration to read up front.
}

}  // namespace zm_ui::platform

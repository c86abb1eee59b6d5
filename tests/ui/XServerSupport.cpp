// Reaches into JUCE's X11 layer, which JUCE exposes only on request: built without the
// precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/ui/XServerSupport.h"

#include <dlfcn.h>

namespace xserver
{
    // Reads the pixels off the root window, so the result is what the server shows there,
    // whichever window drew it. They come row by row: pixel (px, py) of the area is at index py *
    // width + px. The vector is empty when there is no window system or display, the area is empty
    // or the server returns no image.
    std::vector<juce::uint32> screenPixels (juce::Rectangle<int> area)
    {
        std::vector<juce::uint32> pixels;
        // Asking must not start a window system as a side effect, hence the lookup that can return
        // null.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr || area.isEmpty())
            return pixels;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Drawing already requested on this connection is finished before the image is taken. The
        // round trip can also read waiting window events into Xlib's queue.
        x->xSync (display, False);
        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        auto* image = x->xGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                    AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
                pixels.push_back ((juce::uint32) image->f.get_pixel (image, px, py));
        image->f.destroy_image (image);
        return pixels;
    }

    namespace
    {
        // A connection of the tests' own, for questions while a window waits for its
        // events: a round trip on the framework's connection would read those events into
        // Xlib's queue, where the framework's socket-driven reader misses them.
        ::Display* ownConnection()
        {
            // Opened at the first call and then shared by every caller for the life of the
            // process. A failed open is kept too: later calls get the same null without another
            // try.
            static ::Display* const display = juce::X11Symbols::getInstance()->xOpenDisplay (nullptr);
            return display;
        }
    }

    // Paints the component into an image and compares it with the same rectangle of the screen.
    // Another window on top, or a paint that has not arrived yet, therefore makes it false.
    bool screenShows (juce::Component& component)
    {
        auto* display = ownConnection();
        const auto area = component.getScreenBounds();
        // The position itself is not used: having one means that the native window exists and is
        // viewable.
        if (display == nullptr || area.isEmpty() || ! windowPosition (*component.getTopLevelComponent()))
            return false;

        auto* x = juce::X11Symbols::getInstance();
        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        auto* image = x->xGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                    AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;

        // Scale 1 gives one image pixel per unit of the component's size, the grid in which the
        // screen area was requested.
        const auto drawn = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        const juce::Image::BitmapData pixels (drawn, juce::Image::BitmapData::readOnly);
        // Premultiplied: over a black background that is what the screen shows.
        const auto drawnAt = [&] (int px, int py) -> juce::uint32
        {
            const auto* p = pixels.getPixelPointer (px, py);
            // The mask drops alpha and leaves 0xRRGGBB, which presumes that the screen's pixel
            // values have that layout too.
            if (drawn.getFormat() == juce::Image::RGB)
                return reinterpret_cast<const juce::PixelRGB*> (p)->getInARGBMaskOrder() & 0xffffffu;
            // Half-transparent white, for example, is stored as 0x80808080 and compares as
            // 0x808080.
            return reinterpret_cast<const juce::PixelARGB*> (p)->getInARGBMaskOrder() & 0xffffffu;
        };
        // drawnAt does no bounds check, so the loops below may only run when both images have the
        // same size.
        if (drawn.getWidth() != area.getWidth() || drawn.getHeight() != area.getHeight())
        {
            image->f.destroy_image (image);
            return false;
        }
        long differing = 0;
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
                if (((juce::uint32) image->f.get_pixel (image, px, py) & 0xffffffu) != drawnAt (px, py))
                    ++differing;
        // Up to one percent of the pixels may differ: of 200 x 120 = 24000 pixels, 240 still pass
        // and 241 do not.
        const bool same = differing * 100 <= (long) area.getWidth() * area.getHeight();
        image->f.destroy_image (image);
        return same;
    }

    // Gives the top left corner of the component's native window in root coordinates, or nothing
    // while the window is missing or not viewable.
    std::optional<juce::Point<int>> windowPosition (juce::Component& component)
    {
        auto* peer = component.getPeer();
        auto* x = juce::X11Symbols::getInstance();
        auto* display = ownConnection();
        if (display == nullptr || peer == nullptr)
            return std::nullopt;

        const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
        XWindowAttributes attributes {};
        // IsViewable needs all ancestors mapped as well; a mapped window inside an unmapped parent
        // does not count.
        if (x->xGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return std::nullopt;

        const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        // The attributes' x and y are relative to the parent window, so the origin is translated
        // to the root instead.
        if (! x->xTranslateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child))
            return std::nullopt;
        return juce::Point<int> (rootX, rootY);
    }

    // Loads the XTest functions at run time, so nothing here links against the library. If it or a
    // symbol is missing, the pointers stay null and the available() methods of the classes below
    // report it.
    struct XTestLibrary
    {
        using Motion = int (*) (::Display*, int, int, int, unsigned long);
        using Button = int (*) (::Display*, unsigned int, int, unsigned long);
        using Key = int (*) (::Display*, unsigned int, int, unsigned long);

        XTestLibrary()
        {
            handle = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr)
            {
                motion = reinterpret_cast<Motion> (::dlsym (handle, "XTestFakeMotionEvent"));
                button = reinterpret_cast<Button> (::dlsym (handle, "XTestFakeButtonEvent"));
                key = reinterpret_cast<Key> (::dlsym (handle, "XTestFakeKeyEvent"));
            }
        }

        ~XTestLibrary()
        {
            if (handle != nullptr)
                ::dlclose (handle);
        }

        void* handle = nullptr;
        Motion motion = nullptr;
        Button button = nullptr;
        Key key = nullptr;
    };

    Pointer::Pointer() : library (std::make_unique<XTestLibrary>())
    {
        display = juce::X11Symbols::getInstance()->xOpenDisplay (nullptr);
    }

    // This body runs before the library member is destroyed, so the connection closes while the
    // XTest code is still loaded.
    Pointer::~Pointer()
    {
        if (display != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    // Must be true before moveTo, press or release, which call through the pointers unchecked.
    bool Pointer::available() const
    {
        return display != nullptr && library->motion != nullptr && library->button != nullptr;
    }

    void Pointer::moveTo (juce::Point<int> screen)
    {
        // Screen -1 means the one the pointer is on, and the last argument is a delay of 0 ms.
        library->motion (display, -1, screen.x, screen.y, 0);
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    // The server holds the button down until release() is called.
    void Pointer::press()
    {
        library->button (display, 1, True, 0);
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    void Pointer::release()
    {
        library->button (display, 1, False, 0);
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    Clicker::Clicker() : library (std::make_unique<XTestLibrary>()) {}

    // The thread calls into the library, so it has to end before the members go.
    Clicker::~Clicker()
    {
        if (thread.joinable())
            thread.join();
    }

    bool Clicker::available() const
    {
        return library->motion != nullptr && library->button != nullptr;
    }

    // Clicks from a background thread, so the caller is free to run or block its message loop
    // meanwhile.
    void Clicker::clickAt (juce::Point<int> screen)
    {
        // Assigning to a thread that is still joinable would end the process. Waiting also keeps
        // an earlier click from writing sentAt after the reset below.
        if (thread.joinable())
            thread.join();
        sentAt = 0.0;
        thread = std::thread ([this, screen]
        {
            auto* x = juce::X11Symbols::getInstance();
            // A connection of the thread's own. If it cannot be opened, no click is sent and
            // sentAt stays 0.
            auto* display = x->xOpenDisplay (nullptr);
            if (display == nullptr)
                return;
            library->motion (display, -1, screen.x, screen.y, 0);
            x->xSync (display, False);
            library->button (display, 1, True, 0);
            x->xSync (display, False);
            // Taken just before the release is sent but published only after the sync, so a
            // nonzero sentAt means the server has handled the whole click.
            const auto releasedAt = juce::Time::getMillisecondCounterHiRes();
            library->button (display, 1, False, 0);
            x->xSync (display, False);
            sentAt = releasedAt;
            x->xCloseDisplay (display);
        });
    }

    Keyboard::Keyboard() : library (std::make_unique<XTestLibrary>())
    {
        display = juce::X11Symbols::getInstance()->xOpenDisplay (nullptr);
    }

    Keyboard::~Keyboard()
    {
        if (display != nullptr)
            juce::X11Symbols::getInstance()->xCloseDisplay (display);
    }

    bool Keyboard::available() const
    {
        return display != nullptr && library->key != nullptr;
    }

    // Presses and releases one key for whichever window has the focus. shiftTab sends Shift down,
    // Tab down, Tab up, Shift up.
    void Keyboard::tap (Key which)
    {
        // Both the plain tab and shiftTab end up at XK_Tab; only the Shift around it tells them
        // apart.
        const ::KeySym sym = which == Key::returnKey ? XK_Return
                           : which == Key::space     ? XK_space
                           : which == Key::escape    ? XK_Escape
                                                     : XK_Tab;
        auto* x = juce::X11Symbols::getInstance();
        // XTest takes keycodes, which depend on the server's keyboard mapping, so the symbol is
        // looked up first.
        const auto code = x->xKeysymToKeycode (display, sym);
        const auto shift = x->xKeysymToKeycode (display, XK_Shift_L);
        const bool shifted = which == Key::shiftTab;
        if (shifted)
        {
            library->key (display, shift, True, 0);
            x->xSync (display, False);
        }
        library->key (display, code, True, 0);
        x->xSync (display, False);
        library->key (display, code, False, 0);
        x->xSync (display, False);
        // Without this release Shift would stay down on the server and alter later keys.
        if (shifted)
        {
            library->key (display, shift, False, 0);
            x->xSync (display, False);
        }
    }

    namespace
    {
        // Returning at all is what lets the process go on; Xlib ignores the value.
        int ignoreXError (::Display*, XErrorEvent*) { return 0; }
    }

    // Destroys the native window behind JUCE's back: the component and its peer object stay. True
    // means the request was sent and processed, not that the window still existed.
    bool destroyWindow (juce::Component& desktopComponent)
    {
        auto* peer = desktopComponent.getPeer();
        auto* display = ownConnection();
        if (peer == nullptr || display == nullptr)
            return false;
        auto* x = juce::X11Symbols::getInstance();
        // Requests about the destroyed window that are already on their way (JUCE's own, and
        // this connection's) are answered with BadWindow. The program, an application, has
        // JUCE's error handler ignore such errors; JUCE installs it only for an application,
        // and a test process whose window system was made before its test application
        // existed still has Xlib's default handler, which ends the process at the first one.
        static const bool errorsIgnored = [x] { x->xSetErrorHandler (ignoreXError); return true; }();
        juce::ignoreUnused (errorsIgnored);
        x->xDestroyWindow (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
        x->xSync (display, False);
        return true;
    }

    // True only if the focus is on exactly this native window; focus on a child window, or on
    // none, gives false.
    bool hasInputFocus (juce::Component& desktopComponent)
    {
        auto* peer = desktopComponent.getPeer();
        auto* display = ownConnection();
        if (peer == nullptr || display == nullptr)
            return false;
        ::Window focus = 0;
        int revert = 0;
        juce::X11Symbols::getInstance()->xGetInputFocus (display, &focus, &revert);
        return focus == (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    }
}

// Reaches into JUCE's X11 layer, which JUCE exposes only on request: built without the
// precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/ui/XServerSupport.h"

#include <dlfcn.h>

namespace xserver
{
    std::vector<juce::uint32> screenPixels (juce::Rectangle<int> area)
    {
        std::vector<juce::uint32> pixels;
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display == nullptr || area.isEmpty())
            return pixels;

        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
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

    struct Clicker::Library
    {
        using Motion = int (*) (::Display*, int, int, int, unsigned long);
        using Button = int (*) (::Display*, unsigned int, int, unsigned long);

        Library()
        {
            handle = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr)
            {
                motion = reinterpret_cast<Motion> (::dlsym (handle, "XTestFakeMotionEvent"));
                button = reinterpret_cast<Button> (::dlsym (handle, "XTestFakeButtonEvent"));
            }
        }

        ~Library()
        {
            if (handle != nullptr)
                ::dlclose (handle);
        }

        void* handle = nullptr;
        Motion motion = nullptr;
        Button button = nullptr;
    };

    Clicker::Clicker() : library (std::make_unique<Library>()) {}

    Clicker::~Clicker()
    {
        if (thread.joinable())
            thread.join();
    }

    bool Clicker::available() const
    {
        return library->motion != nullptr && library->button != nullptr;
    }

    void Clicker::clickAt (juce::Point<int> screen)
    {
        if (thread.joinable())
            thread.join();
        sentAt = 0.0;
        thread = std::thread ([this, screen]
        {
            auto* x = juce::X11Symbols::getInstance();
            auto* display = x->xOpenDisplay (nullptr);
            if (display == nullptr)
                return;
            library->motion (display, -1, screen.x, screen.y, 0);
            x->xSync (display, False);
            library->button (display, 1, True, 0);
            library->button (display, 1, False, 0);
            x->xSync (display, False);
            sentAt = juce::Time::getMillisecondCounterHiRes();
            x->xCloseDisplay (display);
        });
    }
}

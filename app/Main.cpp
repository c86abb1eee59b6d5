#include "app/TolmApplication.h"
#include "engine/audio/AudioDeviceOpening.h"
#include "engine/dsp/RealFft.h"

#include <cstdlib>
#include <cstring>

#include <csignal>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

JUCE_CREATE_APPLICATION_DEFINE (TolmApplication)

// The program, or (with TolmApplication::measureFftPlansArgument and the program's process
// id) the process that
// the program starts to measure the FFT plans of this machine in the background: no
// window, no framework start-up, at a lower priority than the program the user works in.
int main (int argc, char* argv[])
{
    if (argc == 3 && std::strcmp (argv[1], TolmApplication::measureFftPlansArgument) == 0)
    {
        // It ends with the program, however the program ends (a SIGTERM, a crash): the
        // kernel kills it when its parent goes. A parent gone already (before the request
        // was made) is no longer the parent named on the command line.
        (void) prctl (PR_SET_PDEATHSIG, SIGKILL);
        if ((long) getppid() != std::atol (argv[2]))
            return 1;
        (void) setpriority (PRIO_PROCESS, 0, 10);
        return RealFft::measureWisdom() ? 0 : 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    const int result = juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));

    // A quit while the audio device was still opening left the opening to its thread,
    // inside the driver's library, which the process's static destructors take down: end
    // without them. Nothing is lost: no main window was made, so nothing was changed that
    // a destructor would save.
    if (AudioDeviceOpening::leftOpening())
        std::_Exit (result);
    return result;
}

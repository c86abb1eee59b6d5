// virtual_car: a JACK client that plays the part of a car for the audio-path tests.
//
// It reads the program's output ports, passes each through its own model of a
// loudspeaker and the way to the microphone (see CarModel.h), and writes the sum to the
// program's microphone input port. It connects its ports itself, reconnects them when the
// program's client comes back (a reopened device), and ends on SIGTERM/SIGINT, when the
// server goes away, or after --duration.
//
//   virtual_car [--server NAME] [--name CLIENT] [--config FILE] [--set "KEY VALUE; ..."]...
//               [--ready-file PATH] [--duration SECONDS] [--check]
//               [--render IN.f32 OUT.f32]
//
//   --config FILE     configuration words from a file (see CarModel.h)
//   --set TEXT        configuration words from the command line (after --config)
//   --server NAME     JACK server (else JACK_DEFAULT_SERVER); never starts a server
//   --name CLIENT     own client name (default virtual_car_ and the process id: JACK's
//                     client sockets are named after the client alone, not its server,
//                     so two clients of one name opening at once beside servers of
//                     their own, such as two test runs on one machine, take each
//                     other's socket)
//   --ready-file P    written once every connection is made
//   --check           print the parsed configuration and exit
//   --render IN OUT   no JACK: run the model over IN (raw float32, one interleaved channel
//                     per configured output, in the order of the output keys) and write
//                     the microphone signal to OUT (raw float32, mono), at sample_rate
//
// Exit codes: 0 done, 1 JACK or file failure, 2 bad arguments or configuration.
//
// Latency: with the program and the car on one JACK server, the microphone signal reaches
// the program's input one period after the program wrote the output (256 samples with the
// test server), on top of the configured delay.

#include "tests/virtualcar/CarModel.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace
{
    std::atomic<bool> quitRequested { false };
    std::atomic<bool> serverGone { false };

    void onSignal (int)
    {
        quitRequested = true;
    }

    struct Options
    {
        std::string server;
        std::string clientName = "virtual_car_" + std::to_string ((long) getpid());
        std::string readyFile;
        std::string renderIn, renderOut;
        double duration = 0.0;
        bool check = false;
    };

    int usage (const std::string& message)
    {
        std::cerr << "virtual_car: " << message << "\n"
                  << "usage: virtual_car [--server NAME] [--name CLIENT] [--config FILE] [--set TEXT]...\n"
                  << "                   [--ready-file PATH] [--duration S] [--check] [--render IN OUT]\n";
        return 2;
    }

    bool readFile (const std::string& path, std::string& text)
    {
        std::ifstream in (path, std::ios::binary);
        if (! in)
            return false;
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
        return true;
    }

    int render (const virtualcar::Config& config, const Options& options)
    {
        std::ifstream in (options.renderIn, std::ios::binary);
        if (! in)
        {
            std::cerr << "virtual_car: cannot read " << options.renderIn << "\n";
            return 1;
        }

        std::vector<float> interleaved;
        {
            std::ostringstream s;
            s << in.rdbuf();
            const std::string bytes = s.str();
            interleaved.resize (bytes.size() / sizeof (float));
            std::memcpy (interleaved.data(), bytes.data(), interleaved.size() * sizeof (float));
        }

        const std::size_t channels = std::max<std::size_t> (1, config.outputs.size());
        const std::size_t frames = interleaved.size() / channels;

        std::vector<std::vector<float>> inputs (config.outputs.size(), std::vector<float> (frames));
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < config.outputs.size(); ++c)
                inputs[c][f] = interleaved[f * channels + c];

        std::vector<const float*> pointers;
        for (auto& v : inputs)
            pointers.push_back (v.data());

        virtualcar::CarModel model (config, config.sampleRate);
        for (auto& w : model.getWarnings())
            std::cerr << "virtual_car: warning: " << w << "\n";

        std::vector<float> mic (frames);
        model.process (pointers.data(), mic.data(), (int) frames);

        std::ofstream out (options.renderOut, std::ios::binary);
        out.write (reinterpret_cast<const char*> (mic.data()), (std::streamsize) (mic.size() * sizeof (float)));
        if (! out)
        {
            std::cerr << "virtual_car: cannot write " << options.renderOut << "\n";
            return 1;
        }
        return 0;
    }

    //==============================================================================
    struct Connection
    {
        std::string from, to;
    };

    struct JackCar
    {
        jack_client_t* client = nullptr;
        std::vector<jack_port_t*> outputInputs; // one per configured output chain
        jack_port_t* micPort = nullptr;
        std::vector<std::pair<jack_port_t*, jack_port_t*>> loops;

        // Impedance circuits: the drive port read from the program's output, the two
        // voltages written to its inputs.
        struct CircuitPorts
        {
            jack_port_t* drive = nullptr;
            jack_port_t* speaker = nullptr;
            jack_port_t* reference = nullptr;
        };
        std::vector<CircuitPorts> circuitPorts;
        std::vector<virtualcar::ImpedanceCircuit> circuits;
        std::unique_ptr<virtualcar::CarModel> model;
        std::vector<const float*> inputPointers;
        std::vector<Connection> connections;

        static int process (jack_nframes_t n, void* arg)
        {
            auto& car = *static_cast<JackCar*> (arg);

            for (std::size_t i = 0; i < car.outputInputs.size(); ++i)
                car.inputPointers[i] = static_cast<const float*> (jack_port_get_buffer (car.outputInputs[i], n));

            auto* mic = static_cast<float*> (jack_port_get_buffer (car.micPort, n));
            car.model->process (car.inputPointers.data(), mic, (int) n);

            for (std::size_t i = 0; i < car.circuits.size(); ++i)
            {
                const auto& ports = car.circuitPorts[i];
                car.circuits[i].process (static_cast<const float*> (jack_port_get_buffer (ports.drive, n)),
                                         static_cast<float*> (jack_port_get_buffer (ports.speaker, n)),
                                         static_cast<float*> (jack_port_get_buffer (ports.reference, n)), (int) n);
            }

            for (auto& [in, out] : car.loops)
            {
                const auto* src = static_cast<const float*> (jack_port_get_buffer (in, n));
                auto* dst = static_cast<float*> (jack_port_get_buffer (out, n));
                std::memcpy (dst, src, n * sizeof (float));
            }
            return 0;
        }

        static void shutdown (void*)
        {
            serverGone = true;
        }

        // Makes every missing connection whose ports exist; true when all are made.
        bool connectAll()
        {
            bool all = true;
            for (auto& c : connections)
            {
                jack_port_t* from = jack_port_by_name (client, c.from.c_str());
                jack_port_t* to = jack_port_by_name (client, c.to.c_str());
                if (from == nullptr || to == nullptr)
                {
                    all = false;
                    continue;
                }
                if (jack_port_connected_to (from, c.to.c_str()))
                    continue;
                const int r = jack_connect (client, c.from.c_str(), c.to.c_str());
                if (r != 0 && r != EEXIST)
                    all = false;
            }
            return all;
        }
    };
}

int main (int argc, char** argv)
{
    Options options;
    std::string configText;

    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        auto value = [&] (std::string& out) -> bool
        {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };

        std::string v;
        if (a == "--server") { if (! value (options.server)) return usage ("--server needs a name"); }
        else if (a == "--name") { if (! value (options.clientName)) return usage ("--name needs a name"); }
        else if (a == "--ready-file") { if (! value (options.readyFile)) return usage ("--ready-file needs a path"); }
        else if (a == "--config")
        {
            if (! value (v))
                return usage ("--config needs a file");
            std::string text;
            if (! readFile (v, text))
                return usage ("cannot read " + v);
            configText += text + "\n";
        }
        else if (a == "--set")
        {
            if (! value (v))
                return usage ("--set needs text");
            configText += v + "\n";
        }
        else if (a == "--duration")
        {
            if (! value (v))
                return usage ("--duration needs seconds");
            options.duration = std::atof (v.c_str());
        }
        else if (a == "--check") options.check = true;
        else if (a == "--render")
        {
            if (! value (options.renderIn) || ! value (options.renderOut))
                return usage ("--render needs an input and an output file");
        }
        else if (a == "--help" || a == "-h") { usage ("help"); return 0; }
        else return usage ("unknown argument " + a);
    }

    virtualcar::Config config;
    std::string error;
    if (! virtualcar::parseConfig (virtualcar::tokenize (configText), config, error))
    {
        std::cerr << "virtual_car: configuration: " << error << "\n";
        return 2;
    }

    if (options.check)
    {
        std::cout << virtualcar::describe (config);
        return 0;
    }

    if (! options.renderIn.empty())
        return render (config, options);

    // End with the process that started us (a test that crashed leaves no car behind).
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);

    jack_status_t status {};
    const int flags = JackNoStartServer | (options.server.empty() ? 0 : JackServerName);
    JackCar car;
    car.client = options.server.empty()
                     ? jack_client_open (options.clientName.c_str(), (jack_options_t) flags, &status)
                     : jack_client_open (options.clientName.c_str(), (jack_options_t) flags, &status, options.server.c_str());
    if (car.client == nullptr)
    {
        std::cerr << "virtual_car: cannot open a JACK client (status 0x" << std::hex << (int) status << ")\n";
        return 1;
    }

    const std::string self = jack_get_client_name (car.client);
    const double rate = (double) jack_get_sample_rate (car.client);
    car.model = std::make_unique<virtualcar::CarModel> (config, rate);
    for (auto& w : car.model->getWarnings())
        std::cerr << "virtual_car: warning: " << w << "\n";

    for (std::size_t i = 0; i < config.outputs.size(); ++i)
    {
        const std::string name = "from_" + config.outputs[i].port;
        car.outputInputs.push_back (jack_port_register (car.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        car.connections.push_back ({ config.target + ":" + config.outputs[i].port, self + ":" + name });
    }
    car.inputPointers.resize (config.outputs.size(), nullptr);

    car.micPort = jack_port_register (car.client, "mic", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    for (auto& m : config.micPorts)
        car.connections.push_back ({ self + ":mic", config.target + ":" + m });

    for (std::size_t i = 0; i < config.loopbacks.size(); ++i)
    {
        const std::string in = "loop_in_" + std::to_string (i + 1);
        const std::string out = "loop_out_" + std::to_string (i + 1);
        car.loops.emplace_back (jack_port_register (car.client, in.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0),
                                jack_port_register (car.client, out.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
        car.connections.push_back ({ config.target + ":" + config.loopbacks[i].fromPort, self + ":" + in });
        car.connections.push_back ({ self + ":" + out, config.target + ":" + config.loopbacks[i].toPort });
    }

    for (std::size_t i = 0; i < config.circuits.size(); ++i)
    {
        const auto& spec = config.circuits[i];
        const std::string n = std::to_string (i + 1);
        JackCar::CircuitPorts ports;
        ports.drive = jack_port_register (car.client, ("imp_drive_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports.speaker = jack_port_register (car.client, ("imp_speaker_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ports.reference = jack_port_register (car.client, ("imp_reference_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (ports.drive == nullptr || ports.speaker == nullptr || ports.reference == nullptr)
            return usage ("cannot register the ports of an impedance circuit");
        car.circuitPorts.push_back (ports);
        car.circuits.emplace_back (spec, rate);
        car.connections.push_back ({ config.target + ":" + spec.drivePort, self + ":imp_drive_" + n });
        car.connections.push_back ({ self + ":imp_speaker_" + n, config.target + ":" + spec.speakerPort });
        car.connections.push_back ({ self + ":imp_reference_" + n, config.target + ":" + spec.referencePort });
    }

    for (auto* p : car.outputInputs)
        if (p == nullptr)
            return usage ("cannot register a port");
    if (car.micPort == nullptr)
        return usage ("cannot register the microphone port");

    jack_set_process_callback (car.client, JackCar::process, &car);
    jack_on_shutdown (car.client, JackCar::shutdown, nullptr);

    if (jack_activate (car.client) != 0)
    {
        std::cerr << "virtual_car: cannot activate the client\n";
        jack_client_close (car.client);
        return 1;
    }

    std::cerr << "virtual_car: running as " << self << " at " << rate << " Hz\n";

    const auto started = std::chrono::steady_clock::now();
    bool ready = false;

    while (! quitRequested && ! serverGone)
    {
        const bool all = car.connectAll();

        if (all && ! ready)
        {
            ready = true;
            if (! options.readyFile.empty())
            {
                const std::string temp = options.readyFile + ".tmp";
                std::ofstream (temp) << self << "\n";
                std::rename (temp.c_str(), options.readyFile.c_str());
            }
            std::cerr << "virtual_car: connected\n";
        }

        if (options.duration > 0.0
            && std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count() >= options.duration)
            break;

        std::this_thread::sleep_for (std::chrono::milliseconds (ready ? 50 : 10));
    }

    if (! serverGone)
    {
        jack_deactivate (car.client);
        jack_client_close (car.client);
    }

    std::cerr << "virtual_car: stopped\n";
    return 0;
}

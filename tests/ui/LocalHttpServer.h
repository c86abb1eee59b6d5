/*
 * Answers HTTP requests over loopback with whatever a test decides, so client code can be tried
 * against good, endless or silent servers. The constructor binds the port and starts the thread;
 * run accepts a connection, and serve reads the request head, records its path, asks the handler
 * for a Response, then writes head, body and filler in that order. The handler and the path list
 * are shared with the test's thread and guarded by one mutex, while the counters are atomics read
 * without it. Socket waits are cut into 20 ms slices so that the exit signal is noticed soon.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace testsupport
{
    // A small HTTP/1.1 server on 127.0.0.1 with a free port, run on its own thread, that
    // answers each request with what the test's handler returns. It handles one connection
    // at a time and closes it after the answer. Besides plain answers it can misbehave:
    // accept and never answer, or stream a body of any length.
    class LocalHttpServer : private juce::Thread
    {
    public:
        struct Response
        {
            int status = 200;
            juce::StringArray headers;     // extra header lines, e.g. "Location: /x"
            juce::MemoryBlock body;
            // When false, the client learns where the body ends only from the connection closing,
            // which the head announces with "Connection: close".
            bool sendContentLength = true;
            juce::int64 extraBodyBytes = 0; // filler sent after body (counted in Content-Length)
            bool hang = false;             // read the request, then never answer

            static Response json (const juce::String& text)
            {
                Response r;
                r.body.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
                r.headers.add ("Content-Type: application/json; charset=utf-8");
                return r;
            }

            static Response redirect (const juce::String& location)
            {
                Response r;
                r.status = 302;
                r.headers.add ("Location: " + location);
                return r;
            }
        };

        using Handler = std::function<Response (const juce::String& path)>;

        explicit LocalHttpServer (Handler h) : juce::Thread ("Local HTTP server"), handler (std::move (h))
        {
            // Port 0 makes the system pick a free port. The bind happens before the thread starts,
            // so port() is valid once the constructor returns; if it fails no thread runs and
            // isListening() stays false.
            if (listener.createListener (0, "127.0.0.1"))
                startThread();
        }

        ~LocalHttpServer() override
        {
            // The thread uses the listener, the handler and the mutex, so it has to end here,
            // before the members are destroyed.
            signalThreadShouldExit();
            stopThread (5000);
        }

        bool isListening() const   { return listener.isConnected() && isThreadRunning(); }
        int port() const           { return listener.getBoundPort(); }
        juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port()); }

        void setHandler (Handler h)
        {
            // Waits for a handler call in progress, because serve holds the same mutex during the
            // call; afterwards the old handler is not called again.
            const std::lock_guard<std::mutex> lock (mutex);
            handler = std::move (h);
        }

        // Counted after the handler returns but before the first byte of the answer goes out, so a
        // client that has an answer is already included.
        int requestCount() const { return requests.load(); }

        juce::StringArray paths() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return requestPaths;
        }

        // Body bytes written over all connections.
        juce::int64 bodyBytesSent() const { return bodyBytes.load(); }

        // True once a connection that the server never answered was closed by the client.
        bool clientLeftHangingConnection() const { return clientLeftHang.load(); }

    private:
        void run() override
        {
            while (! threadShouldExit())
            {
                // Waiting with a limit instead of blocking in the accept lets the loop look at the
                // exit flag.
                if (listener.waitUntilReady (true, 20) != 1)
                    continue;

                // The pointer owns the connection, so it closes when this pass of the loop ends.
                std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

                if (connection != nullptr)
                    serve (*connection);
            }
        }

        void serve (juce::StreamingSocket& connection)
        {
            juce::String path;

            if (! readRequest (connection, path))
                return;

            Response response;
            {
                // The handler runs on the server's thread with the mutex held; calling
                // setHandler() or paths() from inside it would deadlock, as the mutex is not
                // recursive.
                const std::lock_guard<std::mutex> lock (mutex);
                requestPaths.add (path);
                response = handler (path);
            }
            ++requests;

            if (response.hang)
            {
                // Returning from serve closes the connection, so a hanging answer has to stay in
                // here. No other client is served meanwhile.
                waitForClientToLeave (connection);
                return;
            }

            juce::String head;
            head << "HTTP/1.1 " << response.status << " " << reason (response.status) << "\r\n"
                 << "Connection: close\r\n";

            for (auto& h : response.headers)
                head << h << "\r\n";

            const auto total = (juce::int64) response.body.getSize() + response.extraBodyBytes;

            if (response.sendContentLength)
                head << "Content-Length: " << total << "\r\n";

            head << "\r\n";

            if (! sendAll (connection, head.toRawUTF8(), head.getNumBytesAsUTF8()))
                return;

            if (! sendBody (connection, response.body.getData(), response.body.getSize()))
                return;

            // One block is sent again and again, so a huge body needs no memory of its size.
            // 150000 extra bytes go out as 65536, 65536 and 18928.
            juce::HeapBlock<char> filler (65536);
            std::fill (filler.get(), filler.get() + 65536, ' ');

            for (auto left = response.extraBodyBytes; left > 0 && ! threadShouldExit();)
            {
                const auto n = (size_t) juce::jmin ((juce::int64) 65536, left);

                if (! sendBody (connection, filler.get(), n))
                    return;

                left -= (juce::int64) n;
            }
        }

        bool readRequest (juce::StreamingSocket& connection, juce::String& path)
        {
            juce::MemoryBlock head;
            char buffer[1024];

            // Only idle slices count towards the limit: 250 empty waits of 20 ms give up after 5
            // s.
            for (int waited = 0; waited < 5000 && ! threadShouldExit();)
            {
                if (connection.waitUntilReady (true, 20) != 1)
                {
                    waited += 20;
                    continue;
                }

                // The false asks for whatever has arrived; waiting for a full 1024 bytes would
                // stall on a short request.
                const auto got = connection.read (buffer, (int) sizeof (buffer), false);

                if (got <= 0)
                    return false;

                head.append (buffer, (size_t) got);
                // The whole head so far is searched, so a blank line split over two reads is still
                // found.
                const auto text = head.toString();

                if (text.contains ("\r\n\r\n"))
                {
                    // Takes what lies between the first and the last space of the request line:
                    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1".
                    path = text.upToFirstOccurrenceOf ("\r\n", false, false)
                               .fromFirstOccurrenceOf (" ", false, false)
                               .upToLastOccurrenceOf (" ", false, false);
                    return true;
                }
            }

            return false;
        }

        void waitForClientToLeave (juce::StreamingSocket& connection)
        {
            char buffer[256];

            while (! threadShouldExit())
            {
                // Readable with nothing to read means the client has closed; bytes that do arrive
                // are dropped.
                if (connection.waitUntilReady (true, 20) == 1 && connection.read (buffer, (int) sizeof (buffer), false) <= 0)
                {
                    clientLeftHang = true;
                    return;
                }
            }
        }

        bool sendBody (juce::StreamingSocket& connection, const void* data, size_t size)
        {
            // A piece counts only once it is sent in full; one cut short adds nothing to the
            // total.
            if (! sendAll (connection, data, size))
                return false;

            bodyBytes += (juce::int64) size;
            return true;
        }

        // Writes without raising SIGPIPE when the client has gone; gives up when the server
        // is stopped while the client does not read.
        bool sendAll (juce::StreamingSocket& connection, const void* data, size_t size)
        {
            auto* p = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto ready = connection.waitUntilReady (false, 20);

                if (ready < 0)
                    return false;

                if (ready == 0)
                {
                    if (threadShouldExit())
                        return false;

                    continue;
                }

                // The socket may take fewer bytes than offered, so the loop goes on from where it
                // stopped.
                const auto sent = ::send (connection.getRawSocketHandle(), p, size, MSG_NOSIGNAL);

                if (sent <= 0)
                    return false;

                p += sent;
                size -= (size_t) sent;
            }

            return true;
        }

        static const char* reason (int status)
        {
            switch (status)
            {
                case 200: return "OK";
                case 302: return "Found";
                case 404: return "Not Found";
                case 500: return "Internal Server Error";
                default:  return "Status";
            }
        }

        juce::StreamingSocket listener;
        Handler handler;
        mutable std::mutex mutex;
        juce::StringArray requestPaths;
        std::atomic<int> requests { 0 };
        std::atomic<juce::int64> bodyBytes { 0 };
        std::atomic<bool> clientLeftHang { false };
    };
}

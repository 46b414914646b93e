#pragma once
// An httplib server that serves each connection itself, so a handler can do what a real
// server's network does to a client: drop the connection in the middle of a request or
// an answer (cut_current_connection), with no answer at all. It also leaves Range
// headers to the handlers instead of applying them to every answer, and serves from
// named threads. Once the server stops, reads and writes still in progress give up, so
// stop() never waits on a slow client.

#include <httplib.h>

#include <cstddef>
#include <string>

namespace carrowen::fakes {

class ConnectionServer : public httplib::Server {
public:
    explicit ConnectionServer(std::string thread_name, std::size_t threads = 24);

    // Called from a handler: closes its connection at once; nothing more is sent or read
    // on it. False when the calling thread serves no connection.
    static bool cut_current_connection();
    // Called from a handler: its connection closes once the answer is sent (for answers
    // given without reading the request body).
    static void close_after_answer();

private:
    bool process_and_close_socket(socket_t sock) override;
};

}  // namespace carrowen::fakes
